// The texture caches: stores, dependencies on TLUT objects, evictions, size pruning, revisions and sweeps.
#include "tessera/textures/texture_cache.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <vector>

#include "tessera/core/cache_budget.h"
#include "tessera/frame/common.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx {
namespace {
constexpr uint8_t kEvicted = 0x80;
constexpr uint64_t kSweepInterval = 64;
// Two sweep intervals plus one, counted in validation revisions. At revision 192 an entry stamped
// 63 is old enough to go, while one stamped 64 stays.
constexpr uint64_t kSweepAge = 129;
// Below these sizes a sweep leaves the corresponding map alone, whatever the age of its entries.
constexpr size_t kSweepTextureObjects = 1024;
constexpr size_t kSweepTlutObjects = 512;
constexpr size_t kSweepSourceKeys = 2048;

// Visits every slot, since one object can be loaded in several at once.
template <typename Slots>
void mark_evicted(Slots& slots, uint64_t id) {
  for (auto& slot : slots) {
    if (slot.id == id) slot.flags |= kEvicted;
  }
}

template <typename Map>
void erase_held_by_nobody_else(Map& map) {
  absl::erase_if(map, [](const auto& entry) { return held_by_nobody_else(entry.second.texture); });
}

template <typename Memo>
void clear_memo_slot(Memo& memo, uint64_t id) {
  // Ids that are equal modulo 8 share a slot, such as 3 and 11, so the slot is cleared only if it
  // still belongs to this id.
  if (memo[id & 7].id == id) memo[id & 7] = {};
}

template <typename Memo>
void clear_memo_ids(Memo& memo) {
  // Ids are handed out from 1, so a zero id matches no object and the stale key can stay behind
  // it.
  for (auto& slot : memo) slot.id = 0;
}

// The memo slot spares the map lookup when the object resolves to the same key again.
// Every new texture object id records a key, also when its texture was cached already: past the bound, the
// records of objects without a cached texture go.
template <typename Keys, typename Memo, typename Key>
void record_source_key(Keys& keys, Memo& memo, uint64_t id, const Key& key) {
  auto& slot = memo[id & 7];
  if (slot.id == id && slot.key == key) return;
  // An id that already has a record does not grow the map, so only a new one triggers the
  // clean-up.
  if (keys.size() >= 2 * cache_budgets().textures.entries && !keys.contains(id)) {
    const auto& cached = texture_caches().textureObjectCaches;
    absl::erase_if(keys, [&](const auto& entry) { return !cached.contains(entry.first); });
    // A memo left for an erased record would make the early return above skip writing that record
    // again.
    clear_memo_ids(memo);
  }
  // Written after the clean-up, which would otherwise drop it when this object has no cached
  // texture yet.
  keys[id] = key;
  memo[id & 7] = {id, key};
}

// Drops the palette source entry a texture object last resolved to, with its key record.
void forget_palette_source(TextureCaches& c, uint64_t id) {
  const auto key = c.texObjPaletteSourceKeys.find(id);
  if (key == c.texObjPaletteSourceKeys.end()) return;
  // The source entry goes first because its key is read from the record erased next.
  c.staticPaletteTextureSourceCache.erase(key->second);
  c.texObjPaletteSourceKeys.erase(key);
  clear_memo_slot(c.texObjPaletteSourceKeyMemo, id);
}

// The direct-mapped caches hold textures too: emptied, so that what the trim evicted is freed.
void clear_direct_mapped(TextureCaches& c) {
  clear_front_cache();
  for (TextureResolveIdentityEntry& entry : c.textureResolveIdentityCache) {
    // Clearing the valid mark alone would keep the shared pointer, and with it the texture, alive.
    entry.valid = 0;
    entry.binding.texture.reset();
  }
}

// Leaves the revision and the per-map resolve memos alone; both callers follow it with
// clear_resolve_memos.
void empty_all(TextureCaches& c) {
  c.textureObjectCaches.clear();
  c.tlutObjectCaches.clear();
  c.staticTextureSourceCache.clear();
  c.staticPaletteTextureSourceCache.clear();
  c.texObjSourceKeys.clear();
  c.texObjPaletteSourceKeys.clear();
  clear_memo_ids(c.texObjSourceKeyMemo);
  clear_memo_ids(c.texObjPaletteSourceKeyMemo);
  clear_direct_mapped(c);
}

// Which cache an entry of the trim's list lives in, and under what key.
enum class CacheKind : uint8_t { TextureObject, StaticSource, PaletteSource, TlutPalette, DynamicPalette };
// Only the fields its kind needs are filled; the rest stay default. Keys are copied, not
// referenced, so a place remains usable while other victims are being erased.
struct CachedAt {
  CacheKind kind;
  uint64_t id;  // texture or TLUT object
  StaticTextureKey staticKey;
  StaticPaletteTextureKey paletteKey;
  DynamicPaletteKey dynamicKey;
};

// Evicting a bound texture would free nothing, as the binding still holds a reference to it.
bool bound_to_a_map(const gfx::TextureRef* texture) {
  for (const gfx::TextureBind& binding : g_gxState.textures) {
    if (binding.texture.get() == texture) return true;
  }
  return false;
}

void add_candidate(std::vector<LruCandidate>& candidates, std::vector<CachedAt>& places,
                   const std::shared_ptr<gfx::TextureRef>& texture, const gfx::TextureRef* keep, CachedAt place) {
  // Returns before either list grows: victims come back as indices, so candidate i and place i
  // must describe the same entry.
  if (texture == nullptr) return;
  // Textures that must stay are still listed, so that their bytes and count are known when victims
  // are picked. A texture held by several caches is listed once for each.
  const bool evictable = texture.get() != keep && !bound_to_a_map(texture.get());
  candidates.push_back({texture->lastUse, gfx::texture_bytes(*texture), texture.get(), evictable});
  places.push_back(place);
}

void evict(TextureCaches& c, const CachedAt& at) {
  switch (at.kind) {
    case CacheKind::TextureObject:
      if (const auto it = c.textureObjectCaches.find(at.id); it != c.textureObjectCaches.end()) {
        // Copied out first, since erasing the entry destroys it.
        const uint64_t tlutId = it->second.tlutObjectId;
        c.textureObjectCaches.erase(it);
        clear_texture_dependency(at.id, tlutId);
      }
      break;
    case CacheKind::StaticSource: c.staticTextureSourceCache.erase(at.staticKey); break;
    case CacheKind::PaletteSource: c.staticPaletteTextureSourceCache.erase(at.paletteKey); break;
    case CacheKind::TlutPalette:
      if (const auto it = c.tlutObjectCaches.find(at.id); it != c.tlutObjectCaches.end()) {
        // Only the palette texture goes. The record stays because it also holds dynamic palettes
        // and the dependent texture objects. Palette versions are never 0, so the cleared version
        // matches none.
        it->second.texture.reset();
        it->second.dataVersion = 0;
      }
      break;
    case CacheKind::DynamicPalette:
      if (const auto it = c.tlutObjectCaches.find(at.id); it != c.tlutObjectCaches.end()) {
        it->second.dynamicPalettes.erase(at.dynamicKey);
      }
      break;
  }
}

// TLUT records left with nothing, and key records of texture objects no longer cached.
void drop_empty_records(TextureCaches& c) {
  absl::erase_if(c.tlutObjectCaches, [](const auto& entry) {
    const TlutObjectCache& cache = entry.second;
    // A record without textures is still needed while objects depend on it: evict_tlut_object
    // finds them through it.
    return cache.texture == nullptr && cache.dynamicPalettes.empty() && cache.dependentTexObjs.empty();
  });
  const auto drop_keys = [&](auto& keys, auto& memo) {
    // Keys are judged by the texture-object map, so this has to run after the evictions.
    absl::erase_if(keys, [&](const auto& entry) { return !c.textureObjectCaches.contains(entry.first); });
    clear_memo_ids(memo);
  };
  drop_keys(c.texObjSourceKeys, c.texObjSourceKeyMemo);
  drop_keys(c.texObjPaletteSourceKeys, c.texObjPaletteSourceKeyMemo);
}

void sweep(TextureCaches& c) {
  const uint64_t revision = c.staticTextureCacheValidationRevision;
  if (c.textureObjectCaches.size() >= kSweepTextureObjects) {
    // Collected first, because erasing from the map during the range loop would invalidate its
    // iterator.
    std::vector<std::pair<uint64_t, uint64_t>> old;
    for (const auto& [id, entry] : c.textureObjectCaches) {
      // The unsigned difference is a true age, as no entry outlives a wrap of the revision:
      // invalidate_static_texture_cache empties the caches then.
      if (revision - entry.revision >= kSweepAge) old.emplace_back(id, entry.tlutObjectId);
    }
    for (const auto& [id, tlutId] : old) {
      clear_texture_dependency(id, tlutId);
      c.textureObjectCaches.erase(id);
    }
  }
  if (c.tlutObjectCaches.size() >= kSweepTlutObjects) {
    // Runs after the texture objects, whose removal may have taken the last dependent off a record
    // and made it eligible. The source keys below rely on the same order.
    absl::erase_if(c.tlutObjectCaches, [&](const auto& entry) {
      const TlutObjectCache& cache = entry.second;
      return cache.dependentTexObjs.empty() && cache.dynamicPalettes.empty() && held_by_nobody_else(cache.texture) &&
             revision - cache.revision >= kSweepAge;
    });
  }
  const auto sweep_keys = [&](auto& keys, auto& memo) {
    if (keys.size() < kSweepSourceKeys) return;
    absl::erase_if(keys, [&](const auto& entry) { return !c.textureObjectCaches.contains(entry.first); });
    clear_memo_ids(memo);
  };
  sweep_keys(c.texObjSourceKeys, c.texObjSourceKeyMemo);
  sweep_keys(c.texObjPaletteSourceKeys, c.texObjPaletteSourceKeyMemo);
}
// Evicts, least recently used first, until the caches are back within their bound; `keep` stays.
void trim_texture_caches(const gfx::TextureRef* keep) {
  TextureCaches& c = texture_caches();
  // Both counters restart whether or not anything gets evicted, so the next trim waits for a new
  // batch of stores.
  c.insertsSinceTrim = 0;
  c.bytesSinceTrim = 0;
  std::vector<LruCandidate> candidates;
  std::vector<CachedAt> places;
  for (const auto& [id, entry] : c.textureObjectCaches) {
    add_candidate(candidates, places, entry.texture, keep, {CacheKind::TextureObject, id, {}, {}, {}});
  }
  for (const auto& [key, entry] : c.staticTextureSourceCache) {
    add_candidate(candidates, places, entry.texture, keep, {CacheKind::StaticSource, 0, key, {}, {}});
  }
  for (const auto& [key, entry] : c.staticPaletteTextureSourceCache) {
    add_candidate(candidates, places, entry.texture, keep, {CacheKind::PaletteSource, 0, {}, key, {}});
  }
  for (const auto& [id, cache] : c.tlutObjectCaches) {
    add_candidate(candidates, places, cache.texture, keep, {CacheKind::TlutPalette, id, {}, {}, {}});
    for (const auto& [key, entry] : cache.dynamicPalettes) {
      add_candidate(candidates, places, entry.texture, keep, {CacheKind::DynamicPalette, id, {}, {}, key});
    }
  }
  const std::vector<size_t> victims = pick_lru_victims(candidates, cache_budgets().textures);
  // Within the bound, the direct-mapped caches keep their contents and go on saving lookups.
  if (victims.empty()) return;
  for (const size_t victim : victims) evict(c, places[victim]);
  drop_empty_records(c);
  clear_direct_mapped(c);
}
}  // namespace

TextureCaches& texture_caches() {
  static TextureCaches caches;
  return caches;
}

uint64_t guest_write_generation(const void* data, uint64_t byteCount) {
  // Without a hook, or without a range to ask about, nothing can be said about guest writes.
  if (g_guestWriteGenerationHook == nullptr || data == nullptr || byteCount == 0) return kUnknownGeneration;
  return g_guestWriteGenerationHook(reinterpret_cast<uintptr_t>(data), byteCount);
}

uint64_t content_hash(const void* data, uint64_t byteCount) {
  if (data == nullptr || byteCount == 0) return 0;
  return XXH3_64bits_withSeed(data, byteCount, 0);
}

void store_cached_texture(const GXTexObj_& obj, std::shared_ptr<gfx::TextureRef> texture, uint64_t tlutObjectId,
                          uint32_t tlutDataVersion) {
  // Taken before the pointer is moved from, for the size accounting at the end. That accounting
  // also happens for id 0, which gets no entry of its own here.
  const gfx::TextureRef* stored = texture.get();
  if (obj.id != 0) {
    TextureCaches& c = texture_caches();
    CachedTextureEntry& entry = c.textureObjectCaches[obj.id];
    // The object now uses another palette, so its link from the old one goes; otherwise evicting
    // that palette would also drop this texture.
    if (entry.tlutObjectId != tlutObjectId) clear_texture_dependency(obj.id, entry.tlutObjectId);
    // clear_texture_dependency never touches the texture-object map, so the reference stays valid.
    entry = {std::move(texture), obj.version, tlutObjectId, tlutDataVersion, c.staticTextureCacheValidationRevision};
    // Tells the next invalidation that there is something to invalidate.
    ++c.textureCacheStamps;
    // The reverse link that lets evict_tlut_object reach this texture; it creates the palette's
    // record if there is none.
    if (tlutObjectId != 0) c.tlutObjectCaches[tlutObjectId].dependentTexObjs.insert(obj.id);
  }
  // Once the entries are in, and the last thing done here: the trim it may run erases entries.
  note_texture_cached(stored);
}

void record_tex_obj_source_key(uint64_t id, const StaticTextureKey& key) {
  TextureCaches& c = texture_caches();
  record_source_key(c.texObjSourceKeys, c.texObjSourceKeyMemo, id, key);
}

void record_tex_obj_palette_source_key(uint64_t id, const StaticPaletteTextureKey& key) {
  TextureCaches& c = texture_caches();
  record_source_key(c.texObjPaletteSourceKeys, c.texObjPaletteSourceKeyMemo, id, key);
}

void clear_texture_dependency(uint64_t texObjId, uint64_t tlutObjectId) {
  if (texObjId == 0 || tlutObjectId == 0) return;
  TextureCaches& c = texture_caches();
  const auto it = c.tlutObjectCaches.find(tlutObjectId);
  if (it == c.tlutObjectCaches.end()) return;
  TlutObjectCache& cache = it->second;
  cache.dependentTexObjs.erase(texObjId);
  // Removing the last link can erase the whole record, so callers must not hold a reference or
  // iterator to it across this call.
  if (cache.texture == nullptr && cache.dynamicPalettes.empty() && cache.dependentTexObjs.empty()) {
    c.tlutObjectCaches.erase(it);
  }
}

void clear_front_cache() {
  for (StaticSourceFrontEntry& entry : texture_caches().staticSourceFrontCache) {
    entry.valid = 0;
    entry.texture.reset();
  }
}

void prune_static_sources() {
  erase_held_by_nobody_else(texture_caches().staticTextureSourceCache);
  clear_front_cache();
}

void prune_palette_sources() { erase_held_by_nobody_else(texture_caches().staticPaletteTextureSourceCache); }

void prune_dynamic_palettes(TlutObjectCache& cache) { erase_held_by_nobody_else(cache.dynamicPalettes); }

void note_texture_cached(const gfx::TextureRef* texture) {
  if (texture == nullptr) return;
  TextureCaches& c = texture_caches();
  const CacheBudget& budget = cache_budgets().textures;
  ++c.insertsSinceTrim;
  c.bytesSinceTrim += gfx::texture_bytes(*texture);
  // A trim lists every cached texture, so it runs once per batch: after 1/128 of the entry budget
  // or 1/8 of the byte budget. With 1024 entries that is every 8 stores; below 256 entries it is
  // every store.
  if (c.insertsSinceTrim < std::max<size_t>(budget.entries / 128, 1) && c.bytesSinceTrim < budget.bytes / 8) return;
  // The texture just stored is exempt, because the caller is about to use it.
  trim_texture_caches(texture);
}

void clear_resolve_memos() {
  TextureCaches& c = texture_caches();
  c.lastTextureResolveIdentityValid.fill(0);
  c.lastNoCopyResolveRevision.fill(0);
  c.lastStaticSourceResolveKeyValid.fill(0);
  c.lastStaticSourceNoCopyRevision.fill(0);
}

void evict_texture_object(uint64_t id) {
  TextureCaches& c = texture_caches();
  if (const auto it = c.textureObjectCaches.find(id); it != c.textureObjectCaches.end()) {
    // Unlinked while the entry still exists, as its palette id is read from there.
    clear_texture_dependency(id, it->second.tlutObjectId);
    c.textureObjectCaches.erase(it);
  }
  if (const auto key = c.texObjSourceKeys.find(id); key != c.texObjSourceKeys.end()) {
    // The decoded source goes too; otherwise the same key would bring the evicted texture back.
    // The front cache is emptied below for the same reason.
    c.staticTextureSourceCache.erase(key->second);
    c.texObjSourceKeys.erase(key);
    clear_memo_slot(c.texObjSourceKeyMemo, id);
    clear_front_cache();
  }
  forget_palette_source(c, id);
  mark_evicted(g_gxState.texMaps, id);
}

void evict_tlut_object(uint64_t id) {
  TextureCaches& c = texture_caches();
  if (const auto it = c.tlutObjectCaches.find(id); it != c.tlutObjectCaches.end()) {
    // Erases directly instead of calling clear_texture_dependency, which would change the set
    // being iterated and could delete the record itself. The record goes after the loop.
    for (const uint64_t texObj : it->second.dependentTexObjs) {
      c.textureObjectCaches.erase(texObj);
      forget_palette_source(c, texObj);
    }
    c.tlutObjectCaches.erase(it);
  }
  mark_evicted(g_gxState.tluts, id);
}

void invalidate_static_texture_cache() {
  TextureCaches& c = texture_caches();
  // Nothing has been stamped since the last call, so the revision and the memos can stay.
  if (c.textureCacheStamps == 0) return;
  c.textureCacheStamps = 0;
  // Revision 0 is skipped because the cleared memos hold 0. After a wrap, old stamps can no longer
  // be compared with new ones, so all entries are dropped.
  if (++c.staticTextureCacheValidationRevision == 0) {
    c.staticTextureCacheValidationRevision = 1;
    empty_all(c);
  }
  // The memos let a resolve be skipped for an unchanged revision, so they must not survive the
  // change.
  clear_resolve_memos();
  if (c.staticTextureCacheValidationRevision % kSweepInterval == 0) sweep(c);
  mark_dirty(g_gxState);
}

void clear_texture_caches() {
  TextureCaches& c = texture_caches();
  // The revision keeps counting from where it was; only the contents and the memos are reset.
  empty_all(c);
  clear_resolve_memos();
}
}  // namespace tessera::gx
