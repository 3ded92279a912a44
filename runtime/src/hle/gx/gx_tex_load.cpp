// Texture and palette loads: validation against what the graphics layer samples, the placeholder, and the
// skip rule over the texture maps' bindings.
#include "hle/gx/gx_tex_load.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/gx/gx_tex_obj_init.h"
#include "hle/gx/gx_tex_obj_meta.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "tessera/textures/GXTexture.h"

namespace GxTextureBindingContract {
namespace {
// Binds guest textures and palettes to the graphics layer. GX__LoadTexObj_80037780 checks the map
// and takes the lock, TryLoad validates and sanitises the guest record, and LoadIntoMap refreshes
// the host object and binds it; a rejected load binds the placeholder instead. g_boundTexMaps
// remembers what each map holds, so a repeated load can be skipped when object, data address and
// sampling all agree, which is the comparison made here. Palettes take a separate path under their
// own lock, with a dirty flag and no skip.
bool SameState(const State& a, const State& b) {
  return a.guestObj == b.guestObj && a.meta.dataAddr == b.meta.dataAddr && GxTexObj::SameSampling(a.meta, b.meta);
}
}  // namespace

// An equal record is not enough. A host object that was set up again or given new data must be
// loaded again, or the map would go on with what it received before. Any one of the three flags
// therefore forces the load.
bool CanSkipHostLoad(const State& previous, const State& next, bool hostReinitialised, bool otherReason,
                     bool dataRepointed) {
  return SameState(previous, next) && !hostReinitialised && !otherReason && !dataRepointed;
}
}  // namespace GxTextureBindingContract

namespace GxTexLoad {
// One entry per texture map, holding the last binding. It must change together with the real
// binding, because the skip rule trusts it; GX__LoadTexObj_80037780 works on it with g_texObjMutex
// held.
GxTextureBindingContract::State g_boundTexMaps[kTexMapCount];

namespace {
using GxTexObj::TexObjMeta;

// Highest format number let through to IsLoadableTexFormat; it fits within that function's 64-bit
// set.
constexpr uint32_t kLargestFormat = 60;
// Must stay a power of two, because the size check in TryLoad combines both sides with a bitwise
// OR.
constexpr uint32_t kLargestSide = 4096;

// Shared by every map that needs a placeholder and set up on first use.
GXTexObj_ s_placeholder{};
bool s_placeholderReady = false;

// Rejections by kind, each warned within its cap.
GxBridge::CappedWarning g_noMetadata{"GXLoadTexObj without metadata"},
    g_invalidMeta{"GXLoadTexObj of an object without data or size"},
    g_badDimensions{"GXLoadTexObj of a texture past 4096 texels a side"},
    g_unsupportedFormat{"GXLoadTexObj of an unsupported format"}, g_unknownFormat{"GXLoadTexObj of an unknown format"},
    g_dataOutOfRange{"GXLoadTexObj of data outside guest memory"},
    g_hostException{"GXLoadTexObj refused by the graphics layer"}, g_invalidMap{"GXLoadTexObj of an invalid map"};

// Reduces a record to what identifies a binding. The address is stored in canonical form, so both
// sides of a later comparison have gone through the same conversion.
GxTextureBindingContract::State StateOf(const TexObjMeta& meta, uint32_t obj) {
  GxTextureBindingContract::State state{obj, meta};
  state.meta.dataAddr = CanonicalizeGxMainRamAddress(meta.dataAddr);
  // User data and the dirty flag are zeroed, so a difference in them is not carried into the
  // stored binding.
  state.meta.userData = 0;
  state.meta.dirty = 0;
  return state;
}

// The record as the graphics layer may sample it; its integer maximum LOD in `intMaxLod`.
TexObjMeta Sanitised(TexObjMeta meta, uint32_t& intMaxLod) {
  // A 1 by 1 texture has no smaller level, so its limit is 0 without asking MipLevelCount.
  const uint32_t levels = meta.width == 1 && meta.height == 1 ? 0 : GxTexObj::MipLevelCount(meta.width, meta.height);
  // NaN needs its own test: std::max(NaN, 0.0f) returns its first argument, and the NaN would pass
  // through.
  const float stored = std::isnan(meta.maxLod) ? 0.0f : std::max(meta.maxLod, 0.0f);
  // The stored maximum cannot exceed the levels the size allows: a stored 10 with a limit of 5
  // gives 5.
  const float maxLod = std::min(static_cast<float>(levels), stored);
  // Clamped before the cast, since the value is later passed as uint8_t. The fraction is dropped,
  // so 3.7 gives 3.
  intMaxLod = static_cast<uint32_t>(std::clamp(maxLod, 0.0f, 255.0f));
  const float minLod = std::isnan(meta.minLod) ? 0.0f : std::max(meta.minLod, 0.0f);
  // Keeps the minimum at or below the maximum: 6 with a maximum of 4 becomes 4.
  meta.minLod = std::min(maxLod, minLod);
  meta.maxLod = maxLod;
  // NaN becomes 0; anything else is held between -4 and 3.99.
  meta.lodBias = std::isnan(meta.lodBias) ? 0.0f : std::max(std::min(meta.lodBias, 3.99f), -4.0f);
  // Wrap modes 0 to 2 are kept, others fall back to 0.
  if (meta.wrapS >= 3) meta.wrapS = 0;
  if (meta.wrapT >= 3) meta.wrapT = 0;
  // Filters 6 and 7 are folded into 5. A value above 7 lies outside the table and becomes 1
  // instead, so the range test must come before the lookup.
  constexpr uint32_t kMinFilters[8] = {0, 1, 2, 3, 4, 5, 5, 5};
  meta.minFilter = meta.minFilter > 7 ? 1 : kMinFilters[meta.minFilter];
  meta.magFilter = meta.magFilter != 0 ? 1 : 0;
  meta.maxAniso = std::min(meta.maxAniso, 2u);
  return meta;
}

// Steps 11-14 of a load: the host object brought up to date and loaded unless the map holds the same binding.
void LoadIntoMap(uint32_t obj, uint32_t map, TexObjMeta working, uint32_t size) {
  // Gives the object a slot on first sight; its stored record is what the new one is compared with
  // below.
  GxTexObj::TexObjSlot& slot = GxTexObj::FindOrCreateTexObjSlot(obj);
  GxTexObj::HostTexObj* host = GxTexObj::TryGetHostTexObj(obj);
  // The host object is set up again when it does not exist, never received image data, or was last
  // set up with different sampling.
  bool reinitialised = host == nullptr || !host->imageBound || !GxTexObj::SameSampling(slot.meta, working);
  if (reinitialised) {
    if (host == nullptr) host = &GxTexObj::CreateHostTexObj(obj);
    const void* data = GxBridge::CachedGuestPointer(working.dataAddr, size);
    const GxBridge::GxApi& gx = GxBridge::Gx();
    // Palette formats need the call that also takes the palette name; the other has no place for
    // it.
    if (GxTexObj::IsPaletteTexFormat(working.format)) {
      gx.initTexObjCI(&host->obj, data, working.width, working.height, working.format, working.wrapS, working.wrapT,
                      working.mipmap != 0, working.tlutName);
    } else {
      gx.initTexObj(&host->obj, data, working.width, working.height, working.format, working.wrapS, working.wrapT,
                    working.mipmap != 0);
    }
    // Follows the init call because it adjusts an object that is already set up.
    gx.initTexObjLOD(&host->obj, working.minFilter, working.magFilter, working.minLod, working.maxLod, working.lodBias,
                     working.biasClamp != 0, working.edgeLod != 0, working.maxAniso);
    gx.initTexObjUserData(&host->obj, GxBridge::GuestPointer(working.userData, 0));
    host->constructed = true;
    // With a null pointer the flag stays as it was. An object that has never had image data is
    // therefore set up again on the next load.
    if (data != nullptr) host->imageBound = true;
    GxTexObj::GetTexObjMeta(obj).meta = working;
  }
  bool repointed = false;
  // A dirty record with unchanged sampling gets only its data pointer replaced. If no pointer is
  // available the dirty flag stays set, so a later load tries again.
  if (const void* data = GxBridge::CachedGuestPointer(working.dataAddr, size); data != nullptr && working.dirty != 0) {
    GxBridge::Gx().initTexObjData(&host->obj, data);
    repointed = true;
    working.dirty = 0;
  }
  // Built after the dirty handling, from the record in its final form.
  const GxTextureBindingContract::State state = StateOf(working, obj);
  // Must run before the next statement overwrites the map's entry, or the new state would be
  // compared with itself and the previous binding lost.
  const bool skip =
      GxTextureBindingContract::CanSkipHostLoad(g_boundTexMaps[map], state, reinitialised, false, repointed);
  // Recorded before the load itself. If that throws, TryLoad returns false and the placeholder
  // path clears the entry again.
  g_boundTexMaps[map] = state;
  // Writes back the copy, including a cleared dirty flag; `working` was passed by value, so the
  // change would otherwise be lost.
  GxTexObj::GetTexObjMeta(obj).meta = working;
  if (!skip) GxBridge::Gx().loadTexObj(&host->obj, map);
}

// Validates and loads; false after a rejection (its line printed within the cap).
bool TryLoad(uint32_t obj, uint32_t map) {
  TexObjMeta meta;
  // Uses the stored record or extracts one from the guest object; without either there is nothing
  // to load.
  if (!GxTexObj::TryGetOrExtractTexObjMeta(obj, meta)) {
    GxBridge::WarnCapped(g_noMetadata, "GXLoadTexObj rejected reason=no-metadata oa=0x{:08X} tid={}", obj, map);
    return false;
  }
  // Zero sizes must be ruled out first, because the next check subtracts 1 from each side and 0
  // would wrap.
  if (meta.dataAddr == 0 || meta.width == 0 || meta.height == 0) {
    GxBridge::WarnCapped(g_invalidMeta, "GXLoadTexObj rejected reason=invalid-meta oa=0x{:08X} tid={} data=0x{:08X} {}x{}",
                         obj, map, meta.dataAddr, meta.width, meta.height);
    return false;
  }
  // Tests both sides at once. For 4096 by 8 the OR of 4095 and 7 is 4095, which passes; 4097 gives
  // 4096 and fails.
  if (((meta.width - 1u) | (meta.height - 1u)) >= kLargestSide) {
    GxBridge::WarnCapped(g_badDimensions, "GXLoadTexObj rejected reason=bad-dimensions oa=0x{:08X} tid={} {}x{} fmt=0x{:X}",
                         obj, map, meta.width, meta.height, meta.format);
    return false;
  }
  if (meta.format > kLargestFormat || !IsLoadableTexFormat(meta.format)) {
    // Affects only the warning: a known format that cannot be loaded is told apart from an unknown
    // number.
    const bool known = GxTexObj::IsKnownTexFormat(meta.format);
    GxBridge::WarnCapped(known ? g_unsupportedFormat : g_unknownFormat,
                         "GXLoadTexObj rejected reason={} oa=0x{:08X} tid={} fmt=0x{:X} {}x{}",
                         known ? "unsupported-format" : "unknown-format", obj, map, meta.format, meta.width,
                         meta.height);
    return false;
  }
  uint32_t intMaxLod = 0;
  // Sanitised before the size is computed, since the maximum LOD decides how many levels are
  // counted.
  const TexObjMeta working = Sanitised(meta, intMaxLod);
  const uint32_t size = GXGetTexBufferSize(working.width, working.height, working.format, working.mipmap != 0,
                                           static_cast<uint8_t>(intMaxLod));
  // The whole buffer must lie in guest memory, not just its start. A size of 0 is refused
  // separately, as it would leave nothing to test.
  if (size == 0 || !Memory::Contains(working.dataAddr, size)) {
    GxBridge::WarnCapped(g_dataOutOfRange,
                         "GXLoadTexObj rejected reason=data-out-of-range oa=0x{:08X} tid={} data=0x{:08X} size=0x{:X} "
                         "{}x{} fmt=0x{:X} mip={} maxLod={} pc=0x{:08X} lr=0x{:08X}",
                         obj, map, working.dataAddr, size, working.width, working.height, working.format,
                         working.mipmap, intMaxLod, GxTexObj::CallerPc(), GxTexObj::CallerLr());
    return false;
  }
  // An exception becomes an ordinary rejection, so it does not leave through the extern "C" entry
  // point and the placeholder is still bound.
  try {
    LoadIntoMap(obj, map, working, size);
  } catch (const std::exception& error) {
    GxBridge::WarnCapped(g_hostException,
                         "GXLoadTexObj rejected reason=host-exception ({}) oa=0x{:08X} tid={} fmt=0x{:X} {}x{} "
                         "data=0x{:08X}",
                         error.what(), obj, map, working.format, working.width, working.height, working.dataAddr);
    return false;
  } catch (...) {
    // Reached for thrown objects not derived from std::exception, which offer no message to print.
    GxBridge::WarnCapped(g_hostException,
                         "GXLoadTexObj rejected reason=host-exception-unknown oa=0x{:08X} tid={} fmt=0x{:X} {}x{} "
                         "data=0x{:08X}",
                         obj, map, working.format, working.width, working.height, working.dataAddr);
    return false;
  }
  return true;
}
}  // namespace

bool IsLoadableTexFormat(uint32_t format) {
  // The set is computed at compile time, one membership test per call. A format not listed, such
  // as 7, leads to the placeholder.
  constexpr uint64_t kLoadable = GxTexObj::FormatSet({0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14, 0x11, 0x13, 0x16, 0x26});
  return GxTexObj::InFormatSet(kLoadable, format);
}

void BindUnloadableTexturePlaceholder(uint32_t map) {
  // An invalid map is ignored here without a warning.
  if (map >= kTexMapCount) return;
  if (!s_placeholderReady) {
    // A 1 by 1 object with no image data. The ready flag is set afterwards, so a throwing set-up
    // is tried again next time.
    GxBridge::Gx().initTexObj(&s_placeholder, nullptr, 1, 1, 6, 0, 0, false);
    s_placeholderReady = true;
  }
  // Forgets the earlier binding. Otherwise a new load of the previous texture could match it and
  // be skipped, leaving the placeholder in the map.
  g_boundTexMaps[map] = {};
  GxBridge::Gx().loadTexObj(&s_placeholder, map);
}
}  // namespace GxTexLoad

extern "C" void GX__LoadTexObj_80037780(uint32_t obj, uint32_t map) {
  using namespace GxTexLoad;
  // Returns before the lock and without a placeholder, since there is no such map to put one in.
  if (map >= kTexMapCount) {
    GxBridge::WarnCapped(g_invalidMap, "GXLoadTexObj: invalid tex map id {} (oa=0x{:08X})", map, obj);
    return;
  }
  // Held across both the load and the placeholder, so the object tables and the map's entry change
  // as one step.
  const std::lock_guard lock(GxTexObj::g_texObjMutex);
  // A rejected load leaves the guest's state block untouched.
  if (!TryLoad(obj, map)) {
    BindUnloadableTexturePlaceholder(map);
    return;
  }
  // Sets bit 0 of the dirty word and keeps the others, so 0x10 becomes 0x11, then clears the sync
  // field.
  GxData::UpdateBlock([](uint32_t block) {
    Memory::Write32(block + GxData::kDirtyState, Memory::Read32(block + GxData::kDirtyState) | 1);
    Memory::Write16(block + GxData::kSyncField, 0);
  });
}

extern "C" void GX__LoadTexObjPreLoaded_80037610(uint32_t obj, uint32_t map) { GX__LoadTexObj_80037780(obj, map); }

extern "C" void GX__LoadTlut_80037810(uint32_t obj, uint32_t index) {
  using namespace GxTexObj;
  // Palette records have a separate mutex from texture objects.
  const std::lock_guard lock(g_tlutObjMutex);
  if (index >= GxTexLoad::kTlutSlotCount) {
    static GxBridge::CappedWarning warning{"GXLoadTlut with an invalid TLUT index"};
    GxBridge::WarnCapped(warning, "GXLoadTlut: invalid TLUT index {} (oa=0x{:08X})", index, obj);
    return;
  }
  // The host palette is set up only for a known record marked dirty; otherwise the existing host
  // object is loaded as it stands.
  if (const auto it = g_TlutObjMeta.find(obj); it != g_TlutObjMeta.end() && it->second.dirty != 0) {
    TlutObjMeta& meta = it->second;
    if (ValidateTlutData(obj, meta)) {
      HleTlutObj& host = CreateHostTlutObj(obj);
      // Each entry takes two bytes, so 256 entries need 512. The 2ull makes the product 64 bits
      // wide.
      GxBridge::Gx().initTlutObj(&host.obj, GxBridge::CachedGuestPointer(meta.dataAddr, 2ull * meta.entries),
                                 meta.format, meta.entries);
      host.constructed = true;
    }
    // Cleared whether or not the data passed validation, so the same record is not examined again
    // until something marks it dirty.
    meta.dirty = 0;
  }
  // Runs on every call with a valid index, dirty or not, because the same palette may be wanted in
  // another slot.
  GxBridge::Gx().loadTlut(&GetHostTlutObj(obj).obj, index);
  GxData::ClearSyncField();
}
