// Sampled texture resolution: memos first, then copy textures, the caches, and finally a new upload.
#include "tessera/commands/texture_resolve.h"

#include <absl/hash/hash.h>

#include <algorithm>
#include <bit>
#include <optional>

#include "tessera/copies/copy_textures.h"
#include "tessera/core/capped_warning.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/gx_texture_layout.h"
#include "tessera/decoding/tlut_conversion.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/offscreen.h"
#include "tessera/gx/gx_state.h"
#include "tessera/replacement/texture_replacement.h"
#include "tessera/shaders/shader.h"
#include "tessera/textures/GXTexture.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx {
namespace {
using gfx::TextureRef;
using TexturePtr = std::shared_ptr<TextureRef>;

// Finds the GPU texture for each map a shader samples and leaves it, with its texture object, in
// g_gxState.textures. resolve_map tries the per-map memos and the shared identity cache, then
// looks for a copy texture, and only then lets choose_texture take the copy, decode guest data or
// convert through a palette. Two revisions decide how far a remembered result holds: one for the
// copy textures, one for static data. When the static one has moved, source entries are tested
// again by write generation and, failing that, by content hash. get_texture only reads what the
// last resolve left behind.
constexpr Module Log{"tessera::gx"};
// Objects and TLUTs with this flag are kept out of the source caches: their texture is made for
// the caller and not stored.
constexpr uint8_t kEvicted = 0x80;

// Bytes of [data, data + byteCount) that lie inside the registered guest memory holding data.
uint32_t readable_bytes(const void* data, uint64_t byteCount) {
  if (data == nullptr) return 0;
  return static_cast<uint32_t>(std::min(byteCount, host_range_remaining(data)));
}

uint32_t mip_count(const GXTexObj_& obj, uint32_t width, uint32_t height) {
  const uint32_t largest = std::max(width, height);
  // Without the mipmap flag, or for a 1x1 texture, the base level is all there is.
  if ((obj.flags & kTexObjMipmap) == 0 || largest < 2) return 1;
  const uint32_t chain = std::bit_width(largest);
  const uint32_t maxLod = static_cast<uint32_t>(((obj.mode1 >> 8) & 0xFF) * 0.0625f) + 1;
  // The maximum LOD is in sixteenths: a field of 0x20 is LOD 2 and so three levels. A 64x32
  // texture has a chain of seven, and the smaller number, 3, is used.
  return std::min(chain, maxLod);
}

// One map's inputs, computed once from its texture object.
struct MapSource {
  GXTexObj_ obj;
  // The order of declaration matters: mipCount, indexed and key are initialised from width, height
  // and format, so these must come before them.
  uint32_t width, height, format, mipCount;
  bool indexed;
  StaticTextureKey key;  // the static source the map stands for
  uint32_t byteSize = 0;  // of the guest data, bounded by the memory it lives in

  explicit MapSource(const GXTexObj_& texObj)
      : obj(texObj),
        width(effective_width(texObj)),
        height(effective_height(texObj)),
        format(effective_format(texObj)),
        mipCount(mip_count(texObj, width, height)),
        indexed(gfx::is_palette_index_format(format)),
        key{texObj.data, width, height, mipCount, format, texObj.version} {}
  // Only the paths past the memos need it.
  void compute_byte_size() {
    // Leaves byteSize at 0, so that bytes() is empty for an object without data or area.
    if (obj.data == nullptr || width == 0 || height == 0) return;
    // GXGetTexBufferSize takes 16-bit sizes. Clamping keeps a width of 65536 from turning into 0,
    // as a bare cast would do.
    const uint32_t full = GXGetTexBufferSize(static_cast<uint16_t>(std::min<uint32_t>(width, 0xFFFF)),
                                             static_cast<uint16_t>(std::min<uint32_t>(height, 0xFFFF)), format,
                                             mipCount != 1, static_cast<uint8_t>(mipCount - 1));
    byteSize = readable_bytes(obj.data, full);
  }
  // Has length 0 until compute_byte_size has run.
  ArrayRef<uint8_t> bytes() const { return {static_cast<const uint8_t*>(obj.data), byteSize}; }
};

// Refers to the TLUT slot without copying it, so it must not outlive the slot. An entry takes two
// bytes: 256 entries ask for 512 bytes, cut down to what the registered memory holds.
struct Palette {
  const TlutState& tl;
  const void* data;
  uint32_t byteCount;
  explicit Palette(const TlutState& slot)
      : tl(slot),
        data(reinterpret_cast<const void*>(slot.data)),
        byteCount(readable_bytes(data, uint64_t{slot.entries} * 2)) {}
  ArrayRef<uint8_t> bytes() const { return {static_cast<const uint8_t*>(data), byteCount}; }
};

// The bound object must name the format the texture really has, which differs from the guest's
// after a palette conversion or a replacement. Without a texture it is described as RGBA8.
GXTexObj_ with_bound_format(const GXTexObj_& obj, const TexturePtr& texture) {
  GXTexObj_ bound = obj;
  if (texture == nullptr) {
    bound.format = gfx::GX_TF_RGBA8;
  } else {
    bound.format = texture->gxFormat == gfx::kGpuFormatData ? gfx::GX_TF_RGBA8_PC : texture->gxFormat;
  }
  return bound;
}

void set_front(TextureCaches& c, uint64_t keyHash, const StaticTextureKey& key, const TexturePtr& texture) {
  // The slot is the low byte of the hash and its former entry is simply overwritten. The entry
  // takes the current static revision, so callers must have validated or just uploaded the
  // texture.
  c.staticSourceFrontCache[keyHash & 0xFF] = {1, keyHash, c.staticTextureCacheValidationRevision, key, texture};
  ++c.textureCacheStamps;
}

TexturePtr replacement_for(const GXTexObj_& obj) {
  std::optional<TexturePtr> found = gfx::texture_replacement::find_replacement(obj);
  // An empty optional and an optional holding null both mean that there is no replacement.
  return found.has_value() ? *found : nullptr;
}

TexturePtr upload_static_texture(const MapSource& src) {
  // A replacement takes precedence, and the guest bytes are then not decoded at all.
  TexturePtr texture = replacement_for(src.obj);
  if (texture != nullptr) return texture;
  return gfx::new_static_texture_2d(src.width, src.height, src.mipCount, src.format, src.bytes(), false,
                                    "GX Static Texture");
}

// A non-indexed texture from guest data, through the texture-object, front and source caches.
TexturePtr static_texture(const MapSource& src) {
  TextureCaches& c = texture_caches();
  const uint64_t staticRev = c.staticTextureCacheValidationRevision;
  const GXTexObj_& obj = src.obj;
  const bool storable = (obj.flags & kEvicted) == 0 && obj.format != gfx::GX_CTF_YUVA8;
  // Leaves before any cache is read or written, so such an object is uploaded again on each call.
  if (!storable) return upload_static_texture(src);

  if (obj.id != 0) {
    const auto it = c.textureObjectCaches.find(obj.id);
    // The object's version and the static revision must both match. The TLUT id must be 0, so that
    // an entry made through a palette is not taken for a plain texture.
    if (it != c.textureObjectCaches.end() && it->second.texture != nullptr && it->second.dataVersion == obj.version &&
        it->second.tlutObjectId == 0 && it->second.revision == staticRev) {
      return it->second.texture;
    }
  }
  const uint64_t keyHash = absl::Hash<StaticTextureKey>{}(src.key);
  const StaticSourceFrontEntry& front = c.staticSourceFrontCache[keyHash & 0xFF];
  // Two sources can share a slot, so the hash and then the whole key are compared. A front entry
  // from an older revision is passed over, and the source cache below does the checking.
  if (front.valid == 1 && front.revision == staticRev && front.hash == keyHash && front.key == src.key &&
      front.texture != nullptr) {
    // Hits record the source as new uploads do, so the object is tied to it whichever way the
    // texture was found.
    if (obj.id != 0) record_tex_obj_source_key(obj.id, src.key);
    return front.texture;
  }
  if (const auto it = c.staticTextureSourceCache.find(src.key); it != c.staticTextureSourceCache.end()) {
    StaticTextureSourceEntry& entry = it->second;
    bool valid = true;
    // The entry was last checked under another revision, so the guest bytes may have changed
    // since. An entry of the current revision is used without looking at memory.
    if (entry.revision != staticRev) {
      const uint64_t gen = guest_write_generation(obj.data, src.byteSize);
      if (src.byteSize != entry.byteSize) {
        // An equal, known generation shows that nothing was written, which saves the hash. An
        // unknown one proves nothing, so the bytes are hashed.
        valid = false;
      } else if (gen == kUnknownGeneration || gen != entry.generation) {
        valid = content_hash(obj.data, src.byteSize) == entry.contentHash;
        // The bytes were written but came out the same. Keeping the new generation lets the next
        // check succeed without hashing.
        if (valid) entry.generation = gen;
      }
      if (valid) {
        entry.revision = staticRev;
        ++c.textureCacheStamps;
      } else {
        c.staticTextureSourceCache.erase(it);
        // Front entries hold their own reference to a texture, so they are dropped together with
        // the source entry.
        clear_front_cache();
      }
    }
    if (valid) {
      if (obj.id != 0) record_tex_obj_source_key(obj.id, src.key);
      TexturePtr texture = entry.texture;
      // Moves the source to its front slot, where the next lookup finds it without the map search.
      set_front(c, keyHash, src.key, texture);
      return texture;
    }
  }

  TexturePtr texture = upload_static_texture(src);
  // Prunes before inserting, so that the new entry cannot be among those removed.
  if (c.staticTextureSourceCache.size() >= kStaticSourceLimit) prune_static_sources();
  ++c.textureCacheStamps;
  // Hash, length and generation are what the revalidation above compares against once the static
  // revision has moved.
  c.staticTextureSourceCache[src.key] = {texture, content_hash(obj.data, src.byteSize), src.byteSize, staticRev,
                                         guest_write_generation(obj.data, src.byteSize)};
  set_front(c, keyHash, src.key, texture);
  if (obj.id != 0) record_tex_obj_source_key(obj.id, src.key);
  // Last: it may trim the caches, which counts the entries just made.
  store_cached_texture(obj, texture, 0, 0);
  return texture;
}

// Whether a cached palette texture still matches the guest's index and palette bytes.
bool palette_source_current(StaticPaletteTextureSourceEntry& entry, const MapSource& src, const Palette& pal) {
  const uint64_t gen = guest_write_generation(src.obj.data, src.byteSize);
  const uint64_t palGen = guest_write_generation(pal.data, pal.byteCount);
  // The short way needs both generations known and unchanged. If either the indices or the palette
  // may have been written, both are hashed below.
  if (src.byteSize == entry.byteSize && pal.byteCount == entry.paletteByteSize && gen != kUnknownGeneration &&
      gen == entry.generation && palGen != kUnknownGeneration && palGen == entry.paletteGeneration) {
    return true;
  }
  // Lengths and null pointers are tested ahead of each hash, so a source that shrank or vanished
  // fails without its bytes being read.
  const bool valid = src.byteSize == entry.byteSize && src.obj.data != nullptr &&
                     content_hash(src.obj.data, src.byteSize) == entry.contentHash && pal.data != nullptr &&
                     pal.byteCount == entry.paletteByteSize &&
                     content_hash(pal.data, pal.byteCount) == entry.paletteHash;
  if (valid) {
    // Stored only when the content matched; the next check can then compare generations alone.
    entry.generation = gen;
    entry.paletteGeneration = palGen;
  }
  return valid;
}

// An indexed texture from guest data, converted through its palette on the CPU.
TexturePtr static_palette_texture(const MapSource& src, const Palette& pal) {
  TextureCaches& c = texture_caches();
  const uint64_t staticRev = c.staticTextureCacheValidationRevision;
  const GXTexObj_& obj = src.obj;
  const TlutState& tl = pal.tl;
  if (obj.id != 0) {
    const auto it = c.textureObjectCaches.find(obj.id);
    // The same indices with another palette make another texture, so the TLUT's id and version
    // must match as well as the object's.
    if (it != c.textureObjectCaches.end() && it->second.texture != nullptr && it->second.dataVersion == obj.version &&
        it->second.tlutObjectId == tl.id && it->second.tlutDataVersion == tl.version &&
        it->second.revision == staticRev) {
      return it->second.texture;
    }
  }
  // One evicted side is enough to keep the result out of the caches, because the texture depends
  // on both.
  const bool storable = (obj.flags & kEvicted) == 0 && (tl.flags & kEvicted) == 0;
  // Carries index source and palette source together, so one image used with two palettes has two
  // entries.
  const StaticPaletteTextureKey key{obj.data,  src.width, src.height,          src.mipCount, src.format, obj.version,
                                    pal.data,  tl.format, uint32_t{tl.entries}, tl.version};
  if (storable) {
    if (const auto it = c.staticPaletteTextureSourceCache.find(key); it != c.staticPaletteTextureSourceCache.end()) {
      StaticPaletteTextureSourceEntry& entry = it->second;
      bool valid = true;
      if (entry.revision != staticRev) {
        valid = palette_source_current(entry, src, pal);
        if (valid) {
          entry.revision = staticRev;
          ++c.textureCacheStamps;
        }
      }
      if (valid) {
        TexturePtr texture = entry.texture;
        if (obj.id != 0) {
          // Ties the object to this palette, so its next resolve ends at the object cache above.
          store_cached_texture(obj, texture, tl.id, tl.version);
          record_tex_obj_palette_source_key(obj.id, key);
        }
        return texture;
      }
      // The bytes no longer match, so the entry goes and the conversion below makes a new one
      // under the same key.
      c.staticPaletteTextureSourceCache.erase(it);
    }
  }

  TexturePtr texture = replacement_for(obj);
  if (texture == nullptr) {
    const gfx::ConvertedTexture converted =
        gfx::convert_texture_palette(src.format, src.width, src.height, src.mipCount, src.bytes(),
                                     static_cast<gfx::GXTlutFmt>(tl.format), tl.entries, pal.bytes());
    // An empty conversion gives no texture and caches nothing, so it is tried again when the map
    // is next resolved past the memos.
    if (converted.data.length == 0) return nullptr;
    texture = gfx::new_static_texture_2d(src.width, src.height, src.mipCount, gfx::GX_TF_RGBA8_PC,
                                         {converted.data.data, converted.data.length}, false,
                                         "GX Static Palette Texture");
    // Found during the conversion, and the new texture was given only pixels, so the flag has to
    // be carried over by hand.
    texture->hasArbitraryMips = converted.hasArbitraryMips;
  }
  if (!storable) return texture;
  if (c.staticPaletteTextureSourceCache.size() >= kPaletteSourceLimit) prune_palette_sources();
  ++c.textureCacheStamps;
  c.staticPaletteTextureSourceCache[key] = {texture,
                                            content_hash(obj.data, src.byteSize),
                                            content_hash(pal.data, pal.byteCount),
                                            src.byteSize,
                                            pal.byteCount,
                                            staticRev,
                                            guest_write_generation(obj.data, src.byteSize),
                                            guest_write_generation(pal.data, pal.byteCount)};
  if (obj.id != 0) record_tex_obj_palette_source_key(obj.id, key);
  // Last: it may trim the caches, which counts the entries just made.
  store_cached_texture(obj, texture, tl.id, tl.version);
  return texture;
}

// The palette of a TLUT slot as a one-row texture, cached per TLUT object.
TexturePtr loaded_tlut_texture(const Palette& pal) {
  TextureCaches& c = texture_caches();
  const uint64_t staticRev = c.staticTextureCacheValidationRevision;
  const TlutState& tl = pal.tl;
  // An id of 0 names no TLUT object, so nothing is looked up or stored and the palette is uploaded
  // each time.
  if (tl.id != 0) {
    TlutObjectCache& cache = c.tlutObjectCaches[tl.id];
    if (cache.texture != nullptr && cache.dataVersion == tl.version) {
      // Counts as current if it was checked under this revision, or if there are no guest bytes
      // left to compare it with.
      bool valid = cache.revision == staticRev || pal.data == nullptr;
      if (!valid) {
        // A palette without entries has no range to ask about, so its generation is treated as
        // unknown.
        const uint64_t gen = tl.entries != 0 ? guest_write_generation(pal.data, pal.byteCount) : kUnknownGeneration;
        valid = gen != kUnknownGeneration && gen == cache.generation;
        if (!valid) {
          // Kept before the hash is known: on a match it spares the next hash, and on a mismatch
          // it is overwritten along with the new texture below.
          cache.generation = gen;
          valid = content_hash(pal.data, pal.byteCount) == cache.contentHash;
        }
        if (valid) {
          cache.revision = staticRev;
          ++c.textureCacheStamps;
        }
      }
      if (valid) return cache.texture;
    }
    // The palette changed: every conversion and cached texture made with it is outdated.
    cache.dynamicPalettes.clear();
    // These were converted with the old palette. Without their entries, the next resolve past the
    // memos has to convert again.
    for (const uint64_t texObj : cache.dependentTexObjs) c.textureObjectCaches.erase(texObj);
    cache.dependentTexObjs.clear();
  }
  // One texel per palette entry, in a single row with one mip level.
  TexturePtr texture = gfx::new_static_texture_2d(tl.entries, 1, 1,
                                                  gfx::tlut_texture_format(static_cast<gfx::GXTlutFmt>(tl.format)),
                                                  pal.bytes(), true, "Loaded TLUT");
  if (tl.id != 0) {
    TlutObjectCache& cache = c.tlutObjectCaches[tl.id];
    cache.texture = texture;
    cache.dataVersion = tl.version;
    cache.contentHash = content_hash(pal.data, pal.byteCount);
    cache.generation = tl.entries != 0 ? guest_write_generation(pal.data, pal.byteCount) : kUnknownGeneration;
    cache.revision = staticRev;
    ++c.textureCacheStamps;
    // Stays last because it may trim TLUT records, after which `cache` could refer to one that is
    // gone.
    note_texture_cached(texture.get());
  }
  return texture;
}

// An indexed texture whose indices are an EFB copy: converted on the GPU into a target of the copy's size.
TexturePtr dynamic_palette_texture(const MapSource& src, const CopyTextureRef& copy, const Palette& pal) {
  // Runs before the record is used: if the palette changed, it clears the record's conversions, so
  // the lookup below cannot return one made with old colours.
  TexturePtr palette = loaded_tlut_texture(pal);
  TlutObjectCache& cache = texture_caches().tlutObjectCaches[pal.tl.id];
  if (cache.dynamicPalettes.size() >= kDynamicPaletteLimit) prune_dynamic_palettes(cache);
  // The copy is identified by its texture's address, so a copy made into another texture gets its
  // own target.
  const DynamicPaletteKey key{copy.texture.get(), src.width, src.height, src.format};
  if (!cache.dynamicPalettes.contains(key)) {
    TexturePtr target = gfx::new_conv_texture(copy.texture->size.width, copy.texture->size.height, gfx::GX_TF_RGBA8,
                                              "GX Dynamic Palette Texture");
    cache.dynamicPalettes[key].texture = target;
    // The trim may drop TLUT records, so the entry is looked up after it.
    note_texture_cached(target.get());
  }
  DynamicPaletteEntry& entry = texture_caches().tlutObjectCaches[pal.tl.id].dynamicPalettes[key];
  // Converts again only if the copy was redone or the palette changed since this target was
  // filled; otherwise the target is reused as it is.
  if (entry.copyCount != copy.copyCount || entry.tlutDataVersion != pal.tl.version) {
    gfx::queue_palette_conv({static_cast<uint8_t>(src.format == gfx::GX_TF_C4 ? 2 : 1), copy.texture, entry.texture,
                             std::move(palette)});
    entry.copyCount = copy.copyCount;
    entry.tlutDataVersion = pal.tl.version;
  }
  return entry.texture;
}

// The copy texture that stands for the map's object, marked sampled; null when none does.
const CopyTextureRef* find_copy(const GXTexObj_& obj) {
  // The cache of exact matches is asked first. The second table is keyed by address alone, so its
  // entry must still be tested against the object.
  if (CopyTextureRef* exact = find_cached_copy_texture(obj.data, obj)) return exact;
  const auto it = g_gxState.copyTextures.find(obj.data);
  if (it == g_gxState.copyTextures.end() || !copy_ref_matches_texobj(it->second, obj)) return nullptr;
  mark_copy_texture_sampled(obj.data, it->second);
  // Points into the state's table, so it must be used before the table changes.
  return &it->second;
}

TexturePtr choose_texture(const MapSource& src, const CopyTextureRef* copy) {
  // A size of 0 (an object made with width or height 0) has nothing to sample and no texture could hold it.
  if (copy == nullptr && (src.width == 0 || src.height == 0)) return nullptr;
  if (!src.indexed) {
    // A copy of non-indexed data is bound directly, with no decoding and no second texture.
    if (copy != nullptr) return copy->texture;
    if (src.obj.data == nullptr) return nullptr;
    // YUVA8 exists only as a copy: before its first copy, or once its copy is gone, the map has nothing to decode.
    if (!gfx::tile_layout(src.format)) {
      static WarningCap undecodableCap{"sampling a texture whose format has no decoder"};
      warn_capped(Log, undecodableCap,
                  "drawing with the placeholder texture: no copy texture stands for the {}x{} texture at {} in "
                  "format {}, which has no decoder",
                  src.width, src.height, src.obj.data, src.format);
      return nullptr;
    }
    return static_texture(src);
  }
  const uint32_t slot = src.obj.tlut;
  // Guards the index into tluts; an object naming a slot outside the table gets no texture.
  if (slot >= kTlutCount) return nullptr;
  const Palette pal(g_gxState.tluts[slot]);
  // A palette without entries has nothing to sample (and no texture could hold it).
  if (pal.data == nullptr || pal.tl.entries == 0) return nullptr;
  // Indices that exist only as a GPU copy are converted on the GPU; those in guest memory go
  // through the CPU conversion.
  if (copy != nullptr) return dynamic_palette_texture(src, *copy, pal);
  return src.obj.data != nullptr ? static_palette_texture(src, pal) : nullptr;
}

void set_identity_memo(TextureCaches& c, uint32_t m, const TextureResolveIdentity& identity) {
  // Says that map m's binding was made for this identity, so it is called only once the binding is
  // in place.
  c.lastTextureResolveIdentity[m] = identity;
  c.lastTextureResolveIdentityValid[m] = 1;
}

void set_static_source_memo(TextureCaches& c, uint32_t m, const StaticTextureKey& key, uint64_t copyRev) {
  c.lastStaticSourceResolveKey[m] = key;
  c.lastStaticSourceResolveKeyValid[m] = 1;
  // Kept with the key because the source speaks for the map only while no copy has come to stand
  // for it.
  c.lastStaticSourceNoCopyRevision[m] = copyRev;
}

void resolve_map(uint32_t m) {
  TextureCaches& c = texture_caches();
  gfx::TextureBind& binding = g_gxState.textures[m];
  MapSource src(g_gxState.texMaps[m]);
  const GXTexObj_& obj = src.obj;
  const TlutState* palette = src.indexed && obj.tlut < kTlutCount ? &g_gxState.tluts[obj.tlut] : nullptr;
  // Holds the sampler words as well as the source, and the palette's id and version, so changing
  // any of them defeats the memo.
  const TextureResolveIdentity identity{
      obj.data,  obj.mode0, obj.mode1,   obj.image0, obj.image3, src.width, src.height, src.format,
      obj.tlut,  obj.id,    obj.version, obj.flags,  palette != nullptr ? palette->id : 0,
      palette != nullptr ? palette->version : 0};
  // Copies of YUVA8 data have no static form: such a map is never memoised nor cached.
  const bool yuva = obj.format == gfx::GX_CTF_YUVA8;
  // Indexed maps are left out of the shared cache and the source memo, but they still use the
  // per-map identity memo.
  const bool cacheable = !yuva && obj.data != nullptr && (obj.flags & kEvicted) == 0 && !src.indexed;
  const uint64_t copyRev = copy_texture_state_revision();
  const uint64_t staticRev = c.staticTextureCacheValidationRevision;
  const uint64_t identityHash = cacheable ? absl::Hash<TextureResolveIdentity>{}(identity) : 0;

  bool memoMatch = false;
  if (!yuva) {
    if (c.lastTextureResolveIdentityValid[m] != 0 && c.lastTextureResolveIdentity[m] == identity) {
      memoMatch = true;
      // Nothing about the object changed, and no copy stood for it at this copy revision, so the
      // binding stays as it is.
      if (c.lastNoCopyResolveRevision[m] == copyRev) return;
    }
    if (cacheable) {
      // Shared by all maps: a texture that moves from map 0 to map 3 is found here though map 3's
      // own memos do not know it.
      const TextureResolveIdentityEntry& hit = c.textureResolveIdentityCache[identityHash & 0x7FF];
      if (hit.valid == 1 && hit.hash == identityHash && hit.copyRevision == copyRev &&
          hit.staticRevision == staticRev && hit.identity == identity && hit.binding.texture != nullptr) {
        binding = hit.binding;
        ++c.textureCacheStamps;
        // Refreshes this map's memos too, so that the same object next time ends at the cheaper
        // test above.
        set_identity_memo(c, m, identity);
        c.lastNoCopyResolveRevision[m] = copyRev;
        set_static_source_memo(c, m, src.key, copyRev);
        return;
      }
      // Same source as last time: only the sampler words may differ.
      if (binding.texture != nullptr && c.lastStaticSourceResolveKeyValid[m] != 0 &&
          c.lastStaticSourceResolveKey[m] == src.key && c.lastStaticSourceNoCopyRevision[m] == copyRev) {
        // The texture is kept and only the object is replaced, which brings in new wrap or filter
        // settings.
        binding.texObj = with_bound_format(obj, binding.texture);
        set_identity_memo(c, m, identity);
        c.lastNoCopyResolveRevision[m] = copyRev;
        ++c.textureCacheStamps;
        return;
      }
    }
  }
  const CopyTextureRef* copy = obj.data != nullptr ? find_copy(obj) : nullptr;
  if (memoMatch) {
    if (copy == nullptr) {
      // Keeps the binding and notes the new copy revision, so the next resolve returns before
      // looking for a copy.
      c.lastNoCopyResolveRevision[m] = copyRev;
      return;
    }
    // Left to non-indexed maps: an indexed one binds the converted target, which may have to be
    // filled again from the copy.
    if (!src.indexed && binding.texture == copy->texture) {
      // Stores 0 in place of the revision, because the early return is meant for maps without a
      // copy.
      c.lastNoCopyResolveRevision[m] = 0;
      return;
    }
  }

  src.compute_byte_size();
  TexturePtr texture = choose_texture(src, copy);
  // Must come before the move on the next line, which leaves `texture` empty.
  binding.texObj = with_bound_format(obj, texture);
  binding.texture = std::move(texture);
  ++c.textureCacheStamps;
  set_identity_memo(c, m, identity);
  c.lastNoCopyResolveRevision[m] = copy != nullptr ? 0 : copyRev;
  if (copy == nullptr && cacheable) {
    set_static_source_memo(c, m, src.key, copyRev);
    // Stores the whole binding, so the slot keeps its texture alive until it is overwritten or
    // cleared.
    c.textureResolveIdentityCache[identityHash & 0x7FF] = {1, identityHash, copyRev, staticRev, identity, binding};
    ++c.textureCacheStamps;
  } else {
    // The binding is now a copy, a palette conversion or something not cacheable. A source memo
    // left from before could make a later resolve keep it as if it were that static texture.
    c.lastStaticSourceResolveKeyValid[m] = 0;
    c.lastStaticSourceNoCopyRevision[m] = 0;
  }
}
}  // namespace

void resolve_sampled_textures(const ShaderInfo& info) {
  for (uint32_t m = 0; m < kTexMapCount; ++m) {
    // Maps the shader does not sample keep their earlier binding, so it may be out of date.
    if (!info.sampledTextures.test(m)) continue;
    resolve_map(m);
    // Done on memo hits too, so a texture that is only ever reused still counts as used. A map
    // left without a texture is skipped.
    if (TextureRef* texture = g_gxState.textures[m].texture.get()) mark_texture_used(*texture);
  }
}

// The mask keeps the index in 0-7, so a map number of 8 reads map 0. Nothing is resolved here.
const gfx::TextureBind& get_texture(GXTexMapID map) { return g_gxState.textures[map & 7]; }
}  // namespace tessera::gx
