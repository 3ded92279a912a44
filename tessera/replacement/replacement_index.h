// The index of replacement files, built once from a folder walk.
#pragma once

#include <filesystem>
#include <absl/container/flat_hash_map.h>


#include "tessera/replacement/replacement_name.h"

namespace tessera::gfx::texture_replacement {
// Folders deeper than this under the replacement folder are not walked.
inline constexpr int kMaxFolderDepth = 32;

struct ReplacementIndexEntry {
  std::filesystem::path path;
};

using ReplacementIndex = absl::flat_hash_map<RuntimeTextureKey, ReplacementIndexEntry, RuntimeTextureKeyHash>;

// Every replacement file under `root`, links followed but no folder walked twice, none inside `dumpRoot`; the
// first file met for a key stays.
ReplacementIndex index_replacement_folder(const std::filesystem::path& root, const std::filesystem::path& dumpRoot);
// The exact key, then for a paletted key any palette, then any texture hash with the key's palette hash.
const ReplacementIndexEntry* find_replacement_path(const ReplacementIndex& index, const RuntimeTextureKey& key);
}  // namespace tessera::gfx::texture_replacement
