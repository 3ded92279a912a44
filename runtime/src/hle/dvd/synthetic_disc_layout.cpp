// Synthetic disc placement.
#include "hle/dvd/synthetic_disc_layout.h"

#include <algorithm>

#include "hle/dvd/synthetic_fst.h"

namespace {
// Gives files their disc positions and then lists the results as byte ranges. Offsets from the
// disc's own table are applied first, the cursor is raised past the known extents, and only then
// do unplaced records get new aligned positions. BuildPublishedExtents reads the word offsets left
// in the index, so it has to run after placement.
constexpr uint64_t kAlignment = 32;
constexpr uint64_t kMinimumFootprint = 4;
}  // namespace

std::optional<std::string> PlaceSyntheticDisc(DiscFileIndex& index, const std::vector<FstFileEntry>& fstFiles) {
  uint64_t cursor = kAlignment;  // byte 0 would be word offset 0, "not placed"
  // Ends count an empty file as one byte, as its extent does, so no appended file shares its start.
  for (const FstFileEntry& file : fstFiles) {
    // Raised before the lookup, so a listed file without an index record still keeps its range
    // free.
    cursor = std::max(cursor, file.byteOffset + std::max<uint64_t>(file.size, 1));
    const auto it = index.pathToEntry.find(DvdFstContract::LookupKey(file.path));
    if (it == index.pathToEntry.end() || it->second < 0 ||
        static_cast<size_t>(it->second) >= index.fileEntries.size()) {
      continue;
    }
    index.fileEntries[static_cast<size_t>(it->second)].wordOffset = file.byteOffset / 4;
  }
  // An indexed size may exceed the one in the table, so the cursor must clear these extents as
  // well.
  for (const DVDFileEntry& record : index.fileEntries) {
    if (record.wordOffset != 0)
      cursor = std::max(cursor, uint64_t{record.wordOffset} * 4 + std::max<uint32_t>(record.size, 1));
  }
  for (DVDFileEntry& record : index.fileEntries) {
    if (record.directory || record.wordOffset != 0) continue;
    // Rounds up to the boundary: 33 becomes 64, while 32 stays.
    cursor = (cursor + kAlignment - 1) / kAlignment * kAlignment;
    if (cursor / 4 > UINT32_MAX) return "synthetic disc extents exceed the 32-bit FST word offset range";
    record.wordOffset = static_cast<uint32_t>(cursor / 4);
    // An empty file still advances the cursor, so the next file gets a different offset.
    cursor += std::max<uint64_t>(record.size, kMinimumFootprint);
  }
  return std::nullopt;
}

std::vector<PublishedExtent> BuildPublishedExtents(const DiscFileIndex& index) {
  std::vector<PublishedExtent> extents;
  for (size_t j = 0; j < index.fileEntries.size(); ++j) {
    const DVDFileEntry& record = index.fileEntries[j];
    if (record.directory || record.wordOffset == 0) continue;
    const uint64_t start = uint64_t{record.wordOffset} * 4;
    extents.push_back({start, start + std::max<uint64_t>(record.size, 1), static_cast<int32_t>(j)});
  }
  std::sort(extents.begin(), extents.end(),
            [](const PublishedExtent& a, const PublishedExtent& b) { return a.start < b.start; });
  return extents;
}
