// Walking the replacement folder and looking keys up in its index.
#include "tessera/replacement/replacement_index.h"

#include <absl/container/flat_hash_set.h>

#include <system_error>

#include "tessera/platform/file_identity.h"

namespace tessera::gfx::texture_replacement {
namespace fs = std::filesystem;
namespace {
// Components compared from the start; an empty folder contains nothing.
bool IsInside(const fs::path& file, const fs::path& folder) {
  if (folder.empty()) return false;
  auto f = file.begin();
  // Whole components are compared, so "dump2/a.png" is not inside "dump".
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || !equals_ignoring_case(f->string(), d->string())) return false;
  }
  return true;
}

bool HasImageExtension(const fs::path& file) {
  const std::string extension = file.extension().string();
  return equals_ignoring_case(extension, ".dds") || equals_ignoring_case(extension, ".png");
}

// State of one recursive walk, shared by all depths. `dumpRoot` is a reference, so the path must
// outlive the walk.
struct Walk {
  const fs::path& dumpRoot;
  const uint64_t maxEntries;
  IndexedFolder result;
  absl::flat_hash_set<platform::FileIdentity> visited;  // folders already walked
  bool failed = false;

  bool Stopped() const { return failed || result.entryLimitReached; }

  void Folder(const fs::path& folder, int depth) {
    const std::optional<platform::FileIdentity> identity = platform::file_identity(folder);
    // Recording the identity also ends link cycles. The depth test comes before the insert, so a
    // folder refused as too deep can still be walked when met again on a shorter path. The root
    // has depth 0, and depth 32 is still walked.
    if (!identity || depth > kMaxFolderDepth || !visited.insert(*identity).second) return;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    // A folder that cannot be opened is skipped alone, unlike a listing that breaks off midway.
    if (error) return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      // Tested before counting: with a limit of 2, a folder of two entries finishes normally and a
      // third entry sets the flag.
      if (result.entryCount == maxEntries) {
        result.entryLimitReached = true;
        return;
      }
      ++result.entryCount;
      // The listing's own file type spares a stat of every entry that is not a link.
      std::error_code statError;
      if (it->is_directory(statError)) {
        Folder(it->path(), depth + 1);
      } else if (!statError && it->is_regular_file(statError)) {
        File(it->path());
      }
      // Passes a stop inside a subfolder up through every level of the recursion.
      if (Stopped()) return;
    }
    // A failed increment makes the iterator equal to end, so the loop can finish without reaching
    // its own test; the error is picked up here.
    if (error) failed = true;
  }

  void File(const fs::path& path) {
    if (IsInside(path, dumpRoot) || !HasImageExtension(path)) return;
    if (is_mip_side_file_stem(path.stem().string())) return;
    const auto key = parse_replacement_filename(path.filename().string());
    // Directory order is unspecified, so which of two files with the same key comes first is not
    // fixed.
    if (key) result.index.try_emplace(*key, ReplacementIndexEntry{path});
  }
};
}  // namespace

IndexedFolder index_replacement_folder(const fs::path& root, const fs::path& dumpRoot, uint64_t maxEntries) {
  // Removes "." and ".." by text alone, without touching the disk, so that components can be
  // compared.
  const fs::path dumpFolder = dumpRoot.lexically_normal();
  Walk walk{dumpFolder, maxEntries, {}, {}, false};
  walk.Folder(root, 0);
  // A member is not moved implicitly on return; without std::move the whole index would be copied.
  return std::move(walk.result);
}

const ReplacementIndexEntry* find_replacement_path(const ReplacementIndex& index, const RuntimeTextureKey& key) {
  if (const auto it = index.find(key); it != index.end()) return &it->second;
  if (key.paletted) {
    RuntimeTextureKey anyPalette = key;
    anyPalette.tlutHash = kTlutWildcard;
    if (const auto it = index.find(anyPalette); it != index.end()) return &it->second;
  }
  // Starts again from the original key, so the two wildcards are not combined.
  RuntimeTextureKey anyTexture = key;
  anyTexture.textureHash = kHashWildcard;
  if (const auto it = index.find(anyTexture); it != index.end()) return &it->second;
  return nullptr;
}
}  // namespace tessera::gfx::texture_replacement
