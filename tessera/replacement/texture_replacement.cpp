// Texture replacement: the index at start, lookups with their cache, and dumps of unmatched textures.
#include "tessera/replacement/texture_replacement.h"

#include <absl/container/flat_hash_set.h>

#include <filesystem>

#include "tessera/core/config.h"
#include "tessera/core/logging.h"
#include "tessera/platform/atomic_file.h"
#include "tessera/replacement/dds_file.h"
#include "tessera/replacement/replacement_cache.h"
#include "tessera/replacement/replacement_index.h"
#include "tessera/replacement/replacement_key.h"
#include "tessera/replacement/replacement_loader.h"
#include "tessera/replacement/replacement_tlut.h"
#include "tessera/replacement/texture_dump.h"

namespace tessera::gfx::texture_replacement {
namespace fs = std::filesystem;
namespace {
constexpr Module Log{"tessera::gfx::texture_replacement"};

using KeySet = absl::flat_hash_set<RuntimeTextureKey, RuntimeTextureKeyHash>;
// Every texture a game uploads without a replacement leaves its key here: past this many the record starts again
// (a texture then dumped again writes the same file).
constexpr size_t kMaxReportedMisses = 65536;

struct ReplacementState {
  ReplacementIndex index;
  ReplacementCache cache;
  KeySet failedKeys;
  KeySet reportedMisses;
  fs::path replacementRoot;
  fs::path dumpRoot;
};

ReplacementState& State() {
  static ReplacementState state;
  return state;
}

fs::path FolderIn(const char* base, const char* name) {
  return fs::path(base != nullptr ? base : "") / name;
}

// Creates the folder with its parents; a failure (a file or a dangling link in its place) is said in one line.
bool MakeFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) return true;
  Log.warn("texture_replacement: cannot make the folder {} ({}); texture replacement is off", folder.string(),
           error.message());
  return false;
}

void build_index() {
  ReplacementState& state = State();
  state.replacementRoot = FolderIn(g_config.configDirectory, "texture_replacements");
  state.dumpRoot = FolderIn(g_config.cacheDirectory, "texture_dumps");
  if (!MakeFolder(state.replacementRoot)) return;
  if (g_config.dumpTextures && !MakeFolder(state.dumpRoot)) return;
  IndexedFolder indexed = index_replacement_folder(state.replacementRoot, state.dumpRoot);
  if (indexed.entryLimitReached) {
    Log.warn("texture_replacement: {} holds more than {} entries with its links followed; only the first {} were "
             "looked at",
             state.replacementRoot.string(), kMaxWalkedEntries, kMaxWalkedEntries);
  }
  state.index = std::move(indexed.index);
  Log.info("Indexed {} texture replacements", state.index.size());
}

// The stages of dumps a crashed run was writing; the dump folder is not made for it.
void remove_stale_dump_stages() {
  if (g_config.cacheDirectory == nullptr) return;
  platform::remove_stale_stages_in(FolderIn(g_config.cacheDirectory, "texture_dumps"), [](std::string_view name) {
    const std::optional<RuntimeTextureKey> key = parse_replacement_filename(name);
    return key && format_replacement_filename(*key) == name;
  });
}
}  // namespace

void initialize() {
  remove_stale_dump_stages();
  if (g_config.replaceTextures) build_index();
}

void shutdown() {
  ReplacementState& state = State();
  state.index.clear();
  state.cache.clear();
  state.failedKeys.clear();
  state.reportedMisses.clear();
  clear_tlut_records();
  state.replacementRoot.clear();
  state.dumpRoot.clear();
}

std::optional<std::shared_ptr<TextureRef>> find_replacement(const GXTexObj_& object) {
  if (!g_config.replaceTextures) return std::nullopt;
  ReplacementState& state = State();
  const RuntimeTextureKey key = build_runtime_key(object);
  const ReplacementIndexEntry* entry = find_replacement_path(state.index, key);
  if (entry == nullptr) {
    if (state.reportedMisses.size() >= kMaxReportedMisses && !state.reportedMisses.contains(key)) {
      state.reportedMisses.clear();
    }
    if (state.reportedMisses.insert(key).second && g_config.dumpTextures) {
      dump_editable_texture_dds(texture_object_image(object), key, state.dumpRoot);
    }
    return std::nullopt;
  }
  if (std::shared_ptr<TextureRef> cached = state.cache.find(key)) return cached;
  if (state.failedKeys.contains(key)) return std::nullopt;
  std::shared_ptr<TextureRef> texture = load_replacement(key, entry->path);
  if (!texture) {
    state.failedKeys.insert(key);
    return std::nullopt;
  }
  state.cache.insert(key, texture, texture_bytes(*texture));
  return texture;
}

std::string build_texture_replacement_name(const GXTexObj_& object) {
  return format_replacement_filename(build_runtime_key(object));
}
}  // namespace tessera::gfx::texture_replacement
