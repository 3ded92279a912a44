// Parses the console's file-table format, refusing what does not fit the file.
#include "hle/dvd/fst_table_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {
// Turns a big-endian file table into a list of files with paths and byte ranges, sorted by offset.
// The checks on the header refuse a table outright, while a bad entry inside the loop stops
// parsing but keeps the files read before it. LoadFstTable reads a host file into memory and hands
// it to the same parser.
uint32_t Big32(std::span<const uint8_t> bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
         uint32_t{bytes[at + 3]};
}

// A directory still open during the walk: `end` is the first entry number after its subtree, and
// `path` has no leading slash, so the root's is empty.
struct Frame {
  uint32_t end;
  std::string path;
};
}  // namespace

FstTableRead ParseFstTable(std::span<const uint8_t> bytes) {
  FstTableRead read;
  if (bytes.size() < 12) {
    read.problem = fmt::format("the table has {} bytes, fewer than one entry", bytes.size());
    return read;
  }
  // The third word of the root entry is the number of entries, the root included.
  const uint32_t count = Big32(bytes, 8);
  if (count < 1 || count > kMaxFstTableEntries) {
    read.problem = fmt::format("its entry count {} is outside 1..{}", count, kMaxFstTableEntries);
    return read;
  }
  const uint64_t tableStart = uint64_t{12} * count;
  // Equality is refused too, as it would leave no byte for names.
  if (tableStart >= bytes.size()) {
    read.problem = fmt::format("its {} entries do not fit its {} bytes", count, bytes.size());
    return read;
  }
  read.files.reserve(count / 2);
  std::vector<Frame> frames{{count, ""}};
  for (uint32_t i = 1; i < count; ++i) {
    while (!frames.empty() && frames.back().end <= i) frames.pop_back();
    if (frames.empty()) break;
    const size_t at = size_t{12} * i;
    // The low 24 bits count from the start of the names: with 3 entries, offset 5 is byte 36 + 5 =
    // 41.
    const uint64_t namePosition = tableStart + (Big32(bytes, at) & 0xFFFFFF);
    if (namePosition >= bytes.size()) {
      read.problem = fmt::format("the name of entry {} lies past the end of the table", i);
      break;
    }
    const auto nameBegin = bytes.begin() + static_cast<std::ptrdiff_t>(namePosition);
    // A name without a terminating zero runs to the end of the table.
    const auto nameEnd = std::find(nameBegin, bytes.end(), uint8_t{0});
    const std::string& parent = frames.back().path;
    const size_t nameLength = static_cast<size_t>(nameEnd - nameBegin);
    if (parent.size() + 1 + nameLength > kMaxFstTablePathLength) {
      read.problem = fmt::format("the path of entry {} is longer than {} bytes", i, kMaxFstTablePathLength);
      break;
    }
    std::string path = parent.empty() ? std::string() : parent + "/";
    path.append(nameBegin, nameEnd);
    if (bytes[at] != 0) {
      frames.push_back({Big32(bytes, at + 8), std::move(path)});
      continue;
    }
    const uint32_t word = Big32(bytes, at + 4);
    if (word >= 0x40000000) continue;  // its byte offset would not fit 32 bits
    const uint32_t size = Big32(bytes, at + 8);
    read.files.push_back({word * 4, uint64_t{word} * 4 + size, size, "/" + path});
  }
  // Files with equal offsets stay in table order.
  std::stable_sort(read.files.begin(), read.files.end(),
                   [](const FstFileEntry& a, const FstFileEntry& b) { return a.byteOffset < b.byteOffset; });
  return read;
}

FstTableRead LoadFstTable(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return {{}, "it cannot be opened"};
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) return {{}, "it cannot be read"};
  return ParseFstTable(bytes);
}
