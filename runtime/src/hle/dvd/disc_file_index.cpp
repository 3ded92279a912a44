// Builds the disc file index from the extracted disc tree and the overlay roots.
#include "hle/dvd/disc_file_index.h"

#include <fmt/format.h>

#include <algorithm>

#include <cstdio>
#include <functional>
#include <optional>
#include <system_error>

#include "config/config_paths.h"
#include "hle/dvd/synthetic_fst.h"
#include "platform/directory_walk.h"

namespace fs = std::filesystem;

namespace {
// Fills the index by appending one record per served host file and pointing the lookup key of its
// disc path at the newest record. The order of registration therefore decides which file the game
// sees: the disc tree goes in first, then the overlays from last to first. An overlay with a patch
// set goes through its mappings one by one, and one without is scanned like a disc tree. Host
// paths are resolved through links and compared with their folder before they are served, and
// sizes must fit in 32 bits.
constexpr uint64_t kFirstUnservableSize = uint64_t{1} << 32;

// Whether `path` resolves (through links) to `folder` or a place inside it.
bool ResolvesInside(const fs::path& path, const fs::path& folder) {
  // Comparing path components avoids the trap of a text prefix: /mods/ab seen from /mods/a is
  // "../ab" and is refused. The folder itself gives "." and passes, while a path that cannot be
  // resolved counts as outside.
  std::error_code error;
  const fs::path relative = fs::relative(path, folder, error);
  return !error && !relative.empty() && *relative.begin() != "..";
}

// A file of `byteCount` bytes as the disc serves it: 4 GiB or more is refused with a warning.
std::optional<uint32_t> ServableByteCount(const fs::path& file, uint64_t byteCount) {
  // The largest size served is 4294967295 bytes; one more would become 0 in the cast below.
  if (byteCount >= kFirstUnservableSize) {
    fmt::print(stderr, "[dvd] WARNING: skipping {}: {} bytes is beyond the disc's 32-bit file sizes\n",
               HostPathText(file), byteCount);
    return std::nullopt;
  }
  return static_cast<uint32_t>(byteCount);
}

// The file's size when it can be served; a size that cannot be read is refused silently.
std::optional<uint32_t> ServableSize(const fs::path& file) {
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  if (error) return std::nullopt;
  return ServableByteCount(file, size);
}

// Walks `root` through the platform's folder walk; a root that cannot be opened is returned as an error, a walk
// that breaks off writes "stopped enumerating".
std::error_code WalkFolder(const fs::path& root, bool recursive,
                           const std::function<void(const platform::WalkedEntry&)>& visit) {
  int stopError = 0;
  if (const int openError = platform::WalkDirectoryTree(root.native(), recursive, visit, &stopError)) {
    return std::error_code(openError, std::system_category());
  }
  // Entries visited before the walk broke off stay registered; only the rest is missing.
  if (stopError != 0) {
    fmt::print(stderr, "[dvd] WARNING: stopped enumerating {}: {}\n", HostPathText(root),
               std::error_code(stopError, std::system_category()).message());
  }
  return {};
}

// An empty prefix means the disc root, which also makes back() valid. "/sys" with "boot.bin" gives
// "/sys/boot.bin", and "/" gains no second slash.
std::string JoinDiscPath(std::string_view prefix, const std::string& relative) {
  std::string discPath = prefix.empty() ? "/" : std::string(prefix);
  if (discPath.back() != '/' && discPath.back() != '\\') discPath += '/';
  return discPath + relative;
}

void ApplyFileMapping(DiscFileIndex& index, const RuntimeRiivolution::Mapping& mapping) {
  // Without `create` a mapping may only replace a path that is already indexed. If the host file's
  // size cannot be read, the earlier registration stays in force.
  if (!mapping.create && !DvdEntryExists(index, mapping.discPath)) return;
  if (const auto size = ServableSize(mapping.hostPath)) {
    RegisterFileEntry(index, mapping.discPath, mapping.hostPath, *size);
  }
}

// A ".." in a document's disc path is refused rather than folded: it would aim the mapping at another folder.
bool ClimbsInDiscPath(std::string_view discPath) {
  size_t start = 0;
  // Compares whole segments, so "/a/../b" is refused and "/a..b" is not. The bound includes size()
  // to admit an empty last segment; after the last one, start becomes size() + 1 and ends the
  // loop.
  while (start <= discPath.size()) {
    const size_t end = std::min(discPath.find_first_of("/\\", start), discPath.size());
    if (discPath.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Requires overlay.patchSet to be set, which BuildDiscIndex checks. Mappings run in document
// order, so a later one wins for the same disc path and can replace what an earlier one created.
void ApplyPatchSet(DiscFileIndex& index, const RuntimeRiivolution::Overlay& overlay) {
  namespace Kind = RuntimeRiivolution::MappingKind;
  for (const RuntimeRiivolution::Mapping& mapping : overlay.patchSet->mappings) {
    if (ClimbsInDiscPath(mapping.discPath)) {
      fmt::print(stderr, "[dvd] WARNING: not serving {}: its disc path {} contains \"..\"\n",
                 HostPathText(mapping.hostPath), mapping.discPath);
      continue;
    }
    std::error_code error;
    // A missing host path gets no warning here; file and folder mappings then find nothing to
    // register.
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

void RegisterFileEntry(DiscFileIndex& index, std::string discPath, fs::path hostPath, uint32_t size) {
  discPath = DvdFstContract::CanonicalizePath(discPath);
  // The record's position is taken before the append. Older records for the same path are kept, so
  // numbers already handed out stay valid while the key moves on to the new record.
  const auto number = static_cast<int32_t>(index.fileEntries.size());
  // The key must be made before the next line moves discPath away.
  index.pathToEntry.insert_or_assign(DvdFstContract::LowerAscii(discPath), number);
  index.fileEntries.push_back({std::move(hostPath), std::move(discPath), size, 0, false});
}

bool DvdEntryExists(const DiscFileIndex& index, std::string_view discPath) {
  return index.pathToEntry.contains(DvdFstContract::LookupKey(discPath));
}

void ScanDirectory(DiscFileIndex& index, const fs::path& root, std::string_view prefix, bool recursive, bool create) {
  std::error_code error;
  if (!fs::exists(root, error) || error) return;
  // Link targets are compared in resolved form, so the root must be resolved too; otherwise a root
  // reached through a link would make its own files look as if they lay outside.
  const fs::path resolvedRoot = fs::weakly_canonical(root, error);
  if (error) return;
  // The walk never enters links to folders: below the root only an entry that is itself a link resolves elsewhere
  // than its own place.
  const auto visit = [&](const platform::WalkedEntry& entry) {
    if (!entry.isRegularFile) return;
    fs::path hostPath = root / entry.relativePath;
    const auto size = ServableByteCount(hostPath, entry.byteCount);
    if (!size) return;
    std::string relative(entry.relativePath);
    // A link to a file within the root is registered under its target's place, not its own name: a
    // link a.bin to b/c.bin is indexed as b/c.bin below the prefix. The host path remains that of
    // the link.
    if (entry.isLink) {
      std::error_code relativeError;
      const fs::path resolved = fs::weakly_canonical(hostPath, relativeError).lexically_relative(resolvedRoot);
      if (relativeError || resolved.empty()) return;
      if (*resolved.begin() == "..") {
        fmt::print(stderr, "[dvd] WARNING: not serving {}: it resolves outside {}\n", HostPathText(hostPath),
                   HostPathText(root));
        return;
      }
      relative = HostPathText(resolved);
    }
    std::string discPath = JoinDiscPath(prefix, relative);
    // Checked for each file at this moment, so files registered earlier in the same build count as
    // indexed.
    if (create || DvdEntryExists(index, discPath)) {
      RegisterFileEntry(index, std::move(discPath), std::move(hostPath), *size);
    }
  };
  if (const std::error_code openError = WalkFolder(root, recursive, visit)) {
    fmt::print(stderr, "[dvd] WARNING: cannot enumerate {}: {}\n", HostPathText(root), openError.message());
  }
}

void ApplyFolderByNameMapping(DiscFileIndex& index, const RuntimeRiivolution::Mapping& mapping) {
  // Collected before the walk as copies of the paths, because RegisterFileEntry appends to
  // fileEntries during the walk and may move its records.
  std::map<std::string, std::vector<std::string>> byName;
  for (const DVDFileEntry& record : index.fileEntries) {
    const size_t slash = record.discPath.rfind('/');
    // A path without a slash is a name as a whole.
    const std::string name = record.discPath.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!name.empty()) byName[DvdFstContract::LowerAscii(name)].push_back(record.discPath);
  }
  uint64_t count = 0;
  WalkFolder(mapping.hostPath, mapping.recursive, [&](const platform::WalkedEntry& entry) {
    if (!entry.isRegularFile) return;
    const fs::path hostPath = mapping.hostPath / entry.relativePath;
    const auto match = byName.find(DvdFstContract::LowerAscii(HostPathText(hostPath.filename())));
    if (match == byName.end()) return;
    if (!ResolvesInside(hostPath, mapping.hostPath)) {
      fmt::print(stderr, "[dvd] WARNING: not serving {}: it resolves outside {}\n", HostPathText(hostPath),
                 HostPathText(mapping.hostPath));
      return;
    }
    const auto size = ServableByteCount(hostPath, entry.byteCount);
    if (!size) return;
    // One host file replaces every disc file of its name, whatever the folder: x.bin serves both
    // /a/x.bin and /b/x.bin. `count` therefore counts registrations, not host files.
    for (const std::string& discPath : match->second) {
      RegisterFileEntry(index, discPath, hostPath, *size);
      ++count;
    }
  });
  fmt::print(stderr, "[dvd] {}: replaced {} disc file(s) by filename\n", HostPathText(mapping.hostPath), count);
}

void BuildDiscIndex(DiscFileIndex& index, const fs::path& dvdRoot,
                    const std::vector<RuntimeRiivolution::Overlay>& overlays, int32_t productProfileId) {
  ScanDirectory(index, dvdRoot / "files", "/", true, true);
  ScanDirectory(index, dvdRoot / "sys", "/sys", true, true);
  // Only a warning: the index is still built from the disc tree alone.
  if (overlays.empty() && productProfileId == 1) {
    fmt::print(stderr,
               "[dvd] WARNING: no Gildercrest overlay root was found. File replacements (menu archives, karts, "
               "drivers, courses) will not apply and the game will look and play like the unmodded disc. Set "
               "[paths] gildercrest_root in Config.toml with the Gildercrest6 folder.\n");
  }
  // Marks where the overlays' records begin, for the summary below.
  const size_t baseCount = index.fileEntries.size();
  // With roots A and B, B is applied first and A last, so A's files win. Mappings in A without
  // `create` can also replace paths that B added.
  for (auto overlay = overlays.rbegin(); overlay != overlays.rend(); ++overlay) {
    if (overlay->patchSet) {
      ApplyPatchSet(index, *overlay);
    } else {
      fmt::print(stderr, "[dvd] {}: no Riivolution XML found, treating the root as a disc-shaped overlay\n",
                 HostPathText(overlay->root));
      ScanDirectory(index, overlay->root, "/", true, true);
    }
  }
  // The second figure counts appended records, so a path replaced by two roots counts twice.
  fmt::print(stderr, "[dvd] disc index: {} disc file(s), {} overlay registration(s) from {} root(s)\n", baseCount,
             index.fileEntries.size() - baseCount, overlays.size());
}
