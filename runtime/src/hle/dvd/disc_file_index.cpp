// Builds the disc file index from the extracted disc tree and the overlay roots.
#include "hle/dvd/disc_file_index.h"

#include <fmt/format.h>

#include <algorithm>

#include <cstdio>
#include <optional>
#include <system_error>

#include "config/config_paths.h"
#include "hle/dvd/synthetic_fst.h"

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kFirstUnservableSize = uint64_t{1} << 32;

// Whether `path` resolves (through links) to `folder` or a place inside it.
bool ResolvesInside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path relative = fs::relative(path, folder, error);
  return !error && !relative.empty() && *relative.begin() != "..";
}

bool IsRegularFile(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_regular_file(error) && !error;
}

// The file's size when it can be served; a file of 4 GiB or more is refused with a warning, a size that cannot be
// read with a warning only when `warnUnreadable`.
std::optional<uint32_t> ServableSize(const fs::path& file, bool warnUnreadable) {
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  if (error) {
    if (warnUnreadable) fmt::print(stderr, "[dvd] WARNING: skipping {}: {}\n", HostPathText(file), error.message());
    return std::nullopt;
  }
  if (size >= kFirstUnservableSize) {
    fmt::print(stderr, "[dvd] WARNING: skipping {}: {} bytes is beyond the disc's 32-bit file sizes\n",
               HostPathText(file), size);
    return std::nullopt;
  }
  return static_cast<uint32_t>(size);
}

enum class AdvanceFailure { SkipEntry, VisitEntry };

// Walks `root` (folders it may not enter are skipped, links to folders not followed), calling visit(entry) for each
// entry. A failed open returns its error; a failed advance writes "stopped enumerating" and ends the walk.
template <typename Iterator, typename Visit>
std::error_code WalkFolderWith(const fs::path& root, AdvanceFailure onFailure, Visit&& visit) {
  std::error_code error;
  Iterator it(root, fs::directory_options::skip_permission_denied, error);
  if (error) return error;
  while (it != Iterator()) {
    const fs::directory_entry entry = *it;
    it.increment(error);
    if (error) {
      if (onFailure == AdvanceFailure::VisitEntry) visit(entry);
      fmt::print(stderr, "[dvd] WARNING: stopped enumerating {}: {}\n", HostPathText(root), error.message());
      return {};
    }
    visit(entry);
  }
  return {};
}

template <typename Visit>
std::error_code WalkFolder(const fs::path& root, bool recursive, AdvanceFailure onFailure, Visit&& visit) {
  if (recursive) return WalkFolderWith<fs::recursive_directory_iterator>(root, onFailure, visit);
  return WalkFolderWith<fs::directory_iterator>(root, onFailure, visit);
}

std::string JoinDiscPath(std::string_view prefix, const std::string& relative) {
  std::string discPath = prefix.empty() ? "/" : std::string(prefix);
  if (discPath.back() != '/' && discPath.back() != '\\') discPath += '/';
  return discPath + relative;
}

void ApplyFileMapping(DiscFileIndex& index, const RuntimeRiivolution::Mapping& mapping) {
  if (!mapping.create && !DvdEntryExists(index, mapping.discPath)) return;
  if (const auto size = ServableSize(mapping.hostPath, false)) {
    RegisterFileEntry(index, mapping.discPath, mapping.hostPath, *size);
  }
}

// A ".." in a document's disc path is refused rather than folded: it would aim the mapping at another folder.
bool ClimbsInDiscPath(std::string_view discPath) {
  size_t start = 0;
  while (start <= discPath.size()) {
    const size_t end = std::min(discPath.find_first_of("/\\", start), discPath.size());
    if (discPath.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

void ApplyPatchSet(DiscFileIndex& index, const RuntimeRiivolution::Overlay& overlay) {
  namespace Kind = RuntimeRiivolution::MappingKind;
  for (const RuntimeRiivolution::Mapping& mapping : overlay.patchSet->mappings) {
    if (ClimbsInDiscPath(mapping.discPath)) {
      fmt::print(stderr, "[dvd] WARNING: not serving {}: its disc path {} contains \"..\"\n",
                 HostPathText(mapping.hostPath), mapping.discPath);
      continue;
    }
    std::error_code error;
    if (fs::exists(mapping.hostPath, error) && !ResolvesInside(mapping.hostPath, overlay.root)) {
      fmt::print(stderr, "[dvd] WARNING: not serving {}: it resolves outside the overlay root {}\n",
                 HostPathText(mapping.hostPath), HostPathText(overlay.root));
      continue;
    }
    switch (mapping.kind) {
      case Kind::kFile:
        ApplyFileMapping(index, mapping);
        break;
      case Kind::kFolder:
        ScanDirectory(index, mapping.hostPath, mapping.discPath, mapping.recursive, mapping.create);
        break;
      case Kind::kFolderByName:
        ApplyFolderByNameMapping(index, mapping);
        break;
      default:
        break;
    }
  }
}
}  // namespace

const DVDFileEntry* DiscFileIndex::Find(std::string_view discPath) const {
  const auto it = pathToEntry.find(DvdFstContract::LookupKey(discPath));
  if (it == pathToEntry.end() || it->second < 0 || static_cast<size_t>(it->second) >= fileEntries.size()) {
    return nullptr;
  }
  return &fileEntries[static_cast<size_t>(it->second)];
}

void RegisterFileEntry(DiscFileIndex& index, std::string discPath, const fs::path& hostPath, uint32_t size) {
  discPath = DvdFstContract::CanonicalizePath(discPath);
  const auto number = static_cast<int32_t>(index.fileEntries.size());
  index.pathToEntry.insert_or_assign(DvdFstContract::LowerAscii(discPath), number);
  index.fileEntries.push_back({hostPath, std::move(discPath), size, 0, false});
}

bool DvdEntryExists(const DiscFileIndex& index, std::string_view discPath) {
  return index.pathToEntry.contains(DvdFstContract::LookupKey(discPath));
}

void ScanDirectory(DiscFileIndex& index, const fs::path& root, std::string_view prefix, bool recursive, bool create) {
  std::error_code error;
  if (!fs::exists(root, error) || error) return;
  const fs::path resolvedRoot = fs::weakly_canonical(root, error);
  if (error) return;
  const std::error_code openError =
      WalkFolder(root, recursive, AdvanceFailure::SkipEntry, [&](const fs::directory_entry& entry) {
        if (!IsRegularFile(entry)) return;
        const auto size = ServableSize(entry.path(), true);
        if (!size) return;
        std::error_code relativeError;
        const fs::path relative = fs::weakly_canonical(entry.path(), relativeError).lexically_relative(resolvedRoot);
        if (relativeError || relative.empty()) return;
        if (*relative.begin() == "..") {
          fmt::print(stderr, "[dvd] WARNING: not serving {}: it resolves outside {}\n", HostPathText(entry.path()),
                     HostPathText(root));
          return;
        }
        const std::string discPath = JoinDiscPath(prefix, HostPathText(relative));
        if (create || DvdEntryExists(index, discPath)) RegisterFileEntry(index, discPath, entry.path(), *size);
      });
  if (openError)
    fmt::print(stderr, "[dvd] WARNING: cannot enumerate {}: {}\n", HostPathText(root), openError.message());
}

void ApplyFolderByNameMapping(DiscFileIndex& index, const RuntimeRiivolution::Mapping& mapping) {
  std::map<std::string, std::vector<std::string>> byName;
  for (const DVDFileEntry& record : index.fileEntries) {
    const size_t slash = record.discPath.rfind('/');
    const std::string name = record.discPath.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!name.empty()) byName[DvdFstContract::LowerAscii(name)].push_back(record.discPath);
  }
  uint64_t count = 0;
  WalkFolder(mapping.hostPath, mapping.recursive, AdvanceFailure::VisitEntry, [&](const fs::directory_entry& entry) {
    if (!IsRegularFile(entry)) return;
    const auto match = byName.find(DvdFstContract::LowerAscii(HostPathText(entry.path().filename())));
    if (match == byName.end()) return;
    if (!ResolvesInside(entry.path(), mapping.hostPath)) {
      fmt::print(stderr, "[dvd] WARNING: not serving {}: it resolves outside {}\n", HostPathText(entry.path()),
                 HostPathText(mapping.hostPath));
      return;
    }
    const auto size = ServableSize(entry.path(), false);
    if (!size) return;
    for (const std::string& discPath : match->second) {
      RegisterFileEntry(index, discPath, entry.path(), *size);
      ++count;
    }
  });
  fmt::print(stderr, "[dvd] {}: replaced {} disc file(s) by filename\n", HostPathText(mapping.hostPath), count);
}

void BuildDiscIndex(DiscFileIndex& index, const fs::path& dvdRoot,
                    const std::vector<RuntimeRiivolution::Overlay>& overlays, int32_t productProfileId) {
  ScanDirectory(index, dvdRoot / "files", "/", true, true);
  ScanDirectory(index, dvdRoot / "sys", "/sys", true, true);
  if (overlays.empty() && productProfileId == 1) {
    fmt::print(stderr,
               "[dvd] WARNING: no Gildercrest overlay root was found. File replacements (menu archives, karts, "
               "drivers, courses) will not apply and the game will look and play like the unmodded disc. Set "
               "[paths] gildercrest_root in Config.toml with the Gildercrest6 folder.\n");
  }
  const size_t baseCount = index.fileEntries.size();
  for (auto overlay = overlays.rbegin(); overlay != overlays.rend(); ++overlay) {
    if (overlay->patchSet) {
      ApplyPatchSet(index, *overlay);
    } else {
      fmt::print(stderr, "[dvd] {}: no Riivolution XML found, treating the root as a disc-shaped overlay\n",
                 HostPathText(overlay->root));
      ScanDirectory(index, overlay->root, "/", true, true);
    }
  }
  fmt::print(stderr, "[dvd] disc index: {} disc file(s), {} overlay registration(s) from {} root(s)\n", baseCount,
             index.fileEntries.size() - baseCount, overlays.size());
}
