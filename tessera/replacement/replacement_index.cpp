// Walking the replacement folder and looking keys up in its index.
#include "tessera/replacement/replacement_index.h"

#include <set>
#include <system_error>
#include <vector>

namespace tessera::gfx::texture_replacement {
namespace fs = std::filesystem;
namespace {
// Components compared from the start; an empty folder contains nothing.
bool IsInside(const fs::path& file, const fs::path& folder) {
  if (folder.empty()) return false;
  auto f = file.begin();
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

struct Walk {
  const fs::path& dumpRoot;
  ReplacementIndex& index;
  std::set<fs::path> visited;  // canonical folders already walked
  bool failed = false;

  void Folder(const fs::path& folder, int depth) {
    std::error_code error;
    const fs::path canonical = fs::canonical(folder, error);
    if (error || depth > kMaxFolderDepth || !visited.insert(canonical).second) return;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const fs::path path = it->path();
      std::error_code statError;
      const fs::file_status status = fs::status(path, statError);
      if (statError) continue;
      if (fs::is_directory(status)) {
        Folder(path, depth + 1);
      } else if (fs::is_regular_file(status)) {
        File(path);
      }
      if (failed) return;
    }
    if (error) failed = true;
  }

  void File(const fs::path& path) {
    if (IsInside(path, dumpRoot) || !HasImageExtension(path)) return;
    if (is_mip_side_file_stem(path.stem().string())) return;
    const auto key = parse_replacement_filename(path.filename().string());
    if (key) index.try_emplace(*key, ReplacementIndexEntry{path});
  }
};
}  // namespace

ReplacementIndex index_replacement_folder(const fs::path& root, const fs::path& dumpRoot) {
  ReplacementIndex index;
  const fs::path dumpFolder = dumpRoot.lexically_normal();
  Walk walk{dumpFolder, index, {}, false};
  walk.Folder(root, 0);
  return index;
}

const ReplacementIndexEntry* find_replacement_path(const ReplacementIndex& index, const RuntimeTextureKey& key) {
  if (const auto it = index.find(key); it != index.end()) return &it->second;
  if (key.paletted) {
    RuntimeTextureKey anyPalette = key;
    anyPalette.tlutHash = kTlutWildcard;
    if (const auto it = index.find(anyPalette); it != index.end()) return &it->second;
  }
  RuntimeTextureKey anyTexture = key;
  anyTexture.textureHash = kHashWildcard;
  if (const auto it = index.find(anyTexture); it != index.end()) return &it->second;
  return nullptr;
}
}  // namespace tessera::gfx::texture_replacement
