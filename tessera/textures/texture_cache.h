// The GX core's texture caches: GPU textures kept per texture object, per TLUT object and per guest data source,
// the direct-mapped front and identity caches, the resolver's per-map memos, and the validation revision.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "tessera/core/gx_objects.h"
#include "tessera/frame/texture.h"
#include "tessera/frame/texture_bind.h"

namespace tessera::gx {
inline constexpr uint64_t kUnknownGeneration = ~uint64_t{0};

struct StaticTextureKey {
  const void* data;
  uint32_t width, height, mipCount, format, dataVersion;
  bool operator==(const StaticTextureKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const StaticTextureKey& k) {
    return H::combine(std::move(h), k.data, k.width, k.height, k.mipCount, k.format, k.dataVersion);
  }
};

struct StaticPaletteTextureKey {
  const void* data;
  uint32_t width, height, mipCount, format, dataVersion;
  const void* tlutData;
  uint32_t tlutFormat, tlutEntryCount, tlutDataVersion;
  bool operator==(const StaticPaletteTextureKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const StaticPaletteTextureKey& k) {
    return H::combine(std::move(h), k.data, k.width, k.height, k.mipCount, k.format, k.dataVersion, k.tlutData,
                      k.tlutFormat, k.tlutEntryCount, k.tlutDataVersion);
  }
};

struct CachedTextureEntry {
  std::shared_ptr<gfx::TextureRef> texture;
  uint32_t dataVersion = 0;
  uint64_t tlutObjectId = 0;
  uint32_t tlutDataVersion = 0;
  uint64_t revision = 0;
};

struct DynamicPaletteKey {
  const gfx::TextureRef* copyTexture;
  uint32_t width, height, format;
  bool operator==(const DynamicPaletteKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const DynamicPaletteKey& k) {
    return H::combine(std::move(h), k.copyTexture, k.width, k.height, k.format);
  }
};

struct DynamicPaletteEntry {
  std::shared_ptr<gfx::TextureRef> texture;  // the RGBA8 conversion target
  uint32_t copyCount = 0;
  uint32_t tlutDataVersion = 0;
};

struct TlutObjectCache {
  std::shared_ptr<gfx::TextureRef> texture;  // "Loaded TLUT"
  uint32_t dataVersion = 0;
  uint64_t contentHash = 0;
  uint64_t revision = 0;
  uint64_t generation = kUnknownGeneration;
  absl::flat_hash_map<DynamicPaletteKey, DynamicPaletteEntry> dynamicPalettes;
  absl::flat_hash_set<uint64_t> dependentTexObjs;
};

struct StaticTextureSourceEntry {
  std::shared_ptr<gfx::TextureRef> texture;
  uint64_t contentHash = 0;
  uint32_t byteSize = 0;
  uint64_t revision = 0;
  uint64_t generation = kUnknownGeneration;
};

struct StaticPaletteTextureSourceEntry {
  std::shared_ptr<gfx::TextureRef> texture;
  uint64_t contentHash = 0;
  uint64_t paletteHash = 0;
  uint32_t byteSize = 0;
  uint32_t paletteByteSize = 0;
  uint64_t revision = 0;
  uint64_t generation = kUnknownGeneration;
  uint64_t paletteGeneration = kUnknownGeneration;
};

struct StaticSourceFrontEntry {
  uint8_t valid = 0;
  uint64_t hash = 0;
  uint64_t revision = 0;
  StaticTextureKey key{};
  std::shared_ptr<gfx::TextureRef> texture;
};

// What an unchanged binding is recognised by; width, height and format are the effective values. A colour-indexed
// map also keeps the TLUT object and data version its slot held, so a palette loaded since decodes anew (0 for
// other maps).
struct TextureResolveIdentity {
  const void* data;
  uint32_t mode0, mode1, image0, image3, width, height, format, tlut;
  uint64_t id;
  uint32_t version;
  uint8_t flags;
  uint64_t tlutId;
  uint32_t tlutVersion;
  bool operator==(const TextureResolveIdentity&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const TextureResolveIdentity& k) {
    return H::combine(std::move(h), k.data, k.mode0, k.mode1, k.image0, k.image3, k.width, k.height, k.format,
                      k.tlut, k.id, k.version, k.flags, k.tlutId, k.tlutVersion);
  }
};

struct TextureResolveIdentityEntry {
  uint8_t valid = 0;
  uint64_t hash = 0;
  uint64_t copyRevision = 0;
  uint64_t staticRevision = 0;
  TextureResolveIdentity identity{};
  gfx::TextureBind binding;
};

template <typename Key>
struct SourceKeyMemoSlot {
  uint64_t id = 0;  // 0 empty
  Key key{};
};

inline constexpr size_t kFrontCacheSize = 256;
inline constexpr size_t kIdentityCacheSize = 2048;
inline constexpr size_t kStaticSourceLimit = 512;
inline constexpr size_t kPaletteSourceLimit = 256;
inline constexpr size_t kDynamicPaletteLimit = 32;

struct TextureCaches {
  uint64_t staticTextureCacheValidationRevision = 1;
  uint64_t textureCacheStamps = 0;
  uint64_t textureUses = 0;  // textures sampled and copies made: the recency the bounds evict by
  uint64_t insertsSinceTrim = 0;
  uint64_t bytesSinceTrim = 0;
  absl::flat_hash_map<uint64_t, CachedTextureEntry> textureObjectCaches;
  absl::flat_hash_map<uint64_t, TlutObjectCache> tlutObjectCaches;
  absl::flat_hash_map<StaticTextureKey, StaticTextureSourceEntry> staticTextureSourceCache;
  absl::flat_hash_map<StaticPaletteTextureKey, StaticPaletteTextureSourceEntry> staticPaletteTextureSourceCache;
  absl::flat_hash_map<uint64_t, StaticTextureKey> texObjSourceKeys;
  absl::flat_hash_map<uint64_t, StaticPaletteTextureKey> texObjPaletteSourceKeys;
  std::array<SourceKeyMemoSlot<StaticTextureKey>, 8> texObjSourceKeyMemo{};
  std::array<SourceKeyMemoSlot<StaticPaletteTextureKey>, 8> texObjPaletteSourceKeyMemo{};
  std::array<StaticSourceFrontEntry, kFrontCacheSize> staticSourceFrontCache{};
  std::array<TextureResolveIdentityEntry, kIdentityCacheSize> textureResolveIdentityCache{};

  // The resolver's memos, one per texture map.
  std::array<TextureResolveIdentity, 8> lastTextureResolveIdentity{};
  std::array<uint8_t, 8> lastTextureResolveIdentityValid{};
  std::array<uint64_t, 8> lastNoCopyResolveRevision{};
  std::array<StaticTextureKey, 8> lastStaticSourceResolveKey{};
  std::array<uint8_t, 8> lastStaticSourceResolveKeyValid{};
  std::array<uint64_t, 8> lastStaticSourceNoCopyRevision{};
};

// The one instance; only the thread decoding the GX stream touches it (under the renderer's GPU mutex).
TextureCaches& texture_caches();

// Guest-write generation of [data, data + byteCount), kUnknownGeneration without hook, data or length.
uint64_t guest_write_generation(const void* data, uint64_t byteCount);
// XXH3-64 (seed 0) of the bytes; 0 for no data or no length.
uint64_t content_hash(const void* data, uint64_t byteCount);
// An entry held by nobody else: empty, or the only owner of its texture.
inline bool held_by_nobody_else(const std::shared_ptr<gfx::TextureRef>& texture) {
  return texture == nullptr || texture.use_count() == 1;
}

// The texture counts as sampled or made now: what the caches' bounds evict by.
inline void mark_texture_used(gfx::TextureRef& texture) { texture.lastUse = ++texture_caches().textureUses; }

void store_cached_texture(const GXTexObj_& obj, std::shared_ptr<gfx::TextureRef> texture, uint64_t tlutObjectId,
                          uint32_t tlutDataVersion);
void record_tex_obj_source_key(uint64_t id, const StaticTextureKey& key);
void record_tex_obj_palette_source_key(uint64_t id, const StaticPaletteTextureKey& key);
void clear_texture_dependency(uint64_t texObjId, uint64_t tlutObjectId);
void clear_front_cache();
// Size pruning before an insert: entries held by nobody else go.
void prune_static_sources();
void prune_palette_sources();
void prune_dynamic_palettes(TlutObjectCache& cache);
void clear_resolve_memos();
// The texture just made and cached (never evicted by this call) counts towards the caches' bound; once enough
// has been added since the last look, the least recently sampled textures leave every cache that holds them.
void note_texture_cached(const gfx::TextureRef* texture);

// Extension commands 0x0032, 0x0033 and 0x0035.
void evict_texture_object(uint64_t id);
void evict_tlut_object(uint64_t id);
void invalidate_static_texture_cache();
// Every cache, memo and revision back to the start state (GX shutdown).
void clear_texture_caches();
}  // namespace tessera::gx
