// The index of replacement files, built once from a folder walk.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <filesystem>

#include "tessera/replacement/replacement_name.h"

namespace tessera::gfx::texture_replacement {
// Folders deeper than this under the replacement folder are not walked.
inline constexpr int kMaxFolderDepth = 32;
// At most this many folder entries are looked at, links followed, so that a link to a large tree (the whole file
// system) cannot hold up the start.
inline constexpr uint64_t kMaxWalkedEntries = 262144;

struct ReplacementIndexEntry {
  std::filesystem::path path;
};

using ReplacementIndex = absl::flat_hash_map<RuntimeTextureKey, ReplacementIndexEntry, RuntimeTextureKeyHash>;

struct IndexedFolder {
  ReplacementIndex index;
  uint64_t entryCount = 0;         // folder entries looked at
  bool entryLimitReached = false;  // the walk stopped at maxEntries
};

// Every replacement file under `root`, links followed but no folder (by device and inode) walked twice, none inside
// `dumpRoot`; the first file met for a key stays.
IndexedFolder index_replacement_folder(const std::filesystem::path& root, const std::filesystem::path& dumpRoot,
                                       uint64_t maxEntries = kMaxWalkedEntries);
// The exact key, then for a paletted key any palette, then any texture hash with the key's palette hash.
const ReplacementIndexEntry* find_replacement_path(const ReplacementIndex& index, const RuntimeTextureKey& key);
}  // namespace tessera::gfx::texture_replacement
