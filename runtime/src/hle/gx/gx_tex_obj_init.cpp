// Texture- and palette-object initialisation: guest words, the bridge's records and the host objects in step.
#include "hle/gx/gx_tex_obj_init.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_guest_pointer.h"
#include "memory/access_violation.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace GxTexObj {
namespace {
// Byte offsets into the 32 guest bytes of a texture object. ExtractTexObjMetaFromGuest reads the
// same layout as word indexes 0 to 6 plus the byte at 0x1F, so a change here needs its counterpart
// there.
constexpr uint32_t kMode0 = 0x00, kMode1 = 0x04, kImage0 = 0x08, kImage3 = 0x0C, kUserData = 0x10, kFormat = 0x14,
                   kTlutName = 0x18, kLoadCount = 0x1C, kLoadFormat = 0x1E, kFlags = 0x1F;
// Base-2 logarithm of the tile width in texels, indexed by the low four bits of the format;
// kHeightShift holds the same for the height. Format 1 has 3 and 2, a tile of 8 x 4.
constexpr uint8_t kWidthShift[16] = {3, 3, 3, 2, 2, 2, 2, 2, 3, 3, 2, 2, 2, 2, 3, 2};
constexpr uint8_t kHeightShift[16] = {3, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 3, 2};
constexpr uint8_t kLoadFormats[16] = {1, 2, 2, 2, 2, 2, 3, 2, 1, 2, 2, 2, 2, 2, 0, 2};

// Replaces count bits starting at shift. The value is masked after shifting, so excess high bits
// are dropped instead of spilling into the neighbouring field: shift 4 and count 4 touch only
// 0xF0. The count must stay below 32.
uint32_t WithBits(uint32_t word, uint32_t shift, uint32_t count, uint32_t value) {
  const uint32_t mask = ((1u << count) - 1) << shift;
  return (word & ~mask) | ((value << shift) & mask);
}

// Truncation of value x scale to an integer, 0 for NaN and saturated at the int32 range.
uint32_t Fixed(float value, float scale) {
  const float scaled = value * scale;
  if (std::isnan(scaled)) return 0;
  // The upper bound is the largest float below 2^31; a bound of 2147483647 would round up to 2^31
  // and overflow the cast. Negative results keep their two's complement bits, so callers can mask
  // out a signed field.
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(scaled, -2147483648.0f, 2147483520.0f)));
}

// NaN needs its own test because it compares false with everything.
float NotBelowZero(float value) { return std::isnan(value) || value < 0 ? 0.0f : value; }

// Rewrites some bits of a guest word; a guest-memory fault leaves the word as it was.
template <typename Update>
void UpdateGuestWordQuietly(uint32_t guestAddr, Update update) {
  // The setters change the record before they come here, so a fault loses only the guest copy of
  // the new value. A faulting read also prevents the write.
  try {
    Memory::Write32(guestAddr, update(Memory::Read32(guestAddr)));
  } catch (const Memory::AccessViolation&) {
  }
}

// A fault is reported and swallowed, so the caller still goes on to its host object. Address 0 is
// ignored without a report.
void WriteGuest32(uint32_t guestAddr, uint32_t value, const char* context) {
  if (guestAddr == 0) return;
  try {
    Memory::Write32(guestAddr, value);
  } catch (const Memory::AccessViolation& error) {
    static GxBridge::CappedWarning warning{"GX guest word writes that fault"};
    GxBridge::WarnMemoryError(warning, context != nullptr ? context : "GX write32", error);
  }
}

// Null while the host object is absent or not yet constructed; the setters then change only the
// record and the guest words.
GXTexObj_* ConstructedHost(TexObjSlot& slot) {
  HostTexObj* host = TryGetHostTexObj(slot.guestAddr);
  return host != nullptr ? &host->obj : nullptr;
}

// The host call takes all filter and LOD values at once, so a setter that changes one of them must
// store it in the record first and let the rest come from there.
void InitHostLod(GXTexObj_& host, const TexObjMeta& meta) {
  GxBridge::Gx().initTexObjLOD(&host, meta.minFilter, meta.magFilter, meta.minLod, meta.maxLod, meta.lodBias,
                               meta.biasClamp != 0, meta.edgeLod != 0, meta.maxAniso);
}

// Common path of both initialisers: a fresh host object, then the record, then the host
// initialisation and last the guest words. An empty tlutName selects the direct-colour host call,
// a set one the palette call.
void InitTexObjWith(uint32_t obj, uint32_t image, uint32_t width, uint32_t height, uint32_t format, uint32_t wrapS,
                    uint32_t wrapT, uint32_t mipmap, std::optional<uint32_t> tlutName) {
  const uint32_t canonical = CanonicalizeGxMainRamAddress(image);
  const std::lock_guard lock(g_texObjMutex);
  // An earlier host object for this address is destroyed here. The next line queues the slot for
  // the interval index before its address and size change, which works because the queue is
  // evaluated only at the next range query. The shadow it takes also predates the guest writes
  // below.
  HostTexObj& host = CreateHostTexObj(obj);
  TexObjSlot& slot = GetTexObjMeta(obj);
  TexObjMeta& meta = slot.meta;
  meta.dataAddr = canonical;
  meta.width = static_cast<uint16_t>(width);
  meta.height = static_cast<uint16_t>(height);
  meta.format = format;
  meta.wrapS = wrapS;
  meta.wrapT = wrapT;
  meta.mipmap = mipmap != 0 ? 1 : 0;
  meta.userData = 0;
  meta.dirty = 1;
  if (tlutName) meta.tlutName = *tlutName;
  // The record's maxLod is not set by this function and may stem from an earlier use of the
  // object. The image span is therefore worked out on a copy with the full mip chain: 64 x 32
  // gives a maxLod of 6.
  TexObjMeta sized = meta;
  sized.maxLod = static_cast<float>(MipLevelCount(width, height));
  const void* data = TexImagePointer(image, sized);
  if (tlutName) {
    GxBridge::Gx().initTexObjCI(&host.obj, data, meta.width, meta.height, format, wrapS, wrapT, meta.mipmap != 0,
                                *tlutName);
  } else {
    GxBridge::Gx().initTexObj(&host.obj, data, meta.width, meta.height, format, wrapS, wrapT, meta.mipmap != 0);
  }
  host.constructed = true;
  host.imageBound = true;
  // These guest writes are not caught: a fault leaves this function with the record and the host
  // object already set.
  WriteGuestTexObj(obj, canonical, width, height, format, wrapS, wrapT, meta.mipmap != 0, tlutName.has_value(),
                   tlutName.value_or(0));
}
}  // namespace

uint32_t MipLevelCount(uint32_t width, uint32_t height) {
  const uint32_t side = std::max(width, height);
  // A side of 100 has a bit width of 7 and gives 6. Zero is handled apart because 0 - 1 would
  // wrap.
  return side == 0 ? 0 : static_cast<uint32_t>(std::bit_width(side)) - 1;
}

const void* TexImagePointer(uint32_t image, const TexObjMeta& meta) {
  // The span follows the record's mipmap flag and maxLod, so the caller must pass a record that
  // describes the whole chain.
  return GxBridge::CachedGuestPointer(image, TexObjBufferSize(meta));
}

void WriteGuestTexObj(uint32_t obj, uint32_t canonicalImage, uint32_t width, uint32_t height, uint32_t format,
                      uint32_t wrapS, uint32_t wrapT, bool mipmap, bool colourIndexed, uint32_t tlutName) {
  // Bit 4 is the magnification filter and bits 5 to 7 the hardware minification code. The three
  // values carry codes 4, 5 and 6, which MinFilterFromHw reads back as 1, 3 and 5. Bit 8 stays
  // clear, which reads back as edge LOD on.
  const uint32_t filters = !mipmap ? 0x90 : IsPaletteTexFormat(format) ? 0xB0 : 0xD0;
  const uint32_t levels = MipLevelCount(width, height);
  const uint32_t nibble = format & 0xF;
  // Rounds up to whole tiles: a width of 100 with shift 3 gives (100 + 7) >> 3 = 13.
  const uint32_t tilesWide = (width + (1u << kWidthShift[nibble]) - 1) >> kWidthShift[nibble];
  const uint32_t tilesHigh = (height + (1u << kHeightShift[nibble]) - 1) >> kHeightShift[nibble];
  Memory::Write32(obj + kMode0, (wrapS & 3) | (wrapT & 3) << 2 | filters);
  // The maximum LOD sits in bits 8 to 15 in sixteenths, so levels x 16 << 8 becomes levels << 12.
  // A side of 256 has 8 levels and stores 0x8000, read back as 8.0.
  Memory::Write32(obj + kMode1, mipmap ? levels << 12 : 0);
  // Each side is stored less one in ten bits, so 1024 fits as 0x3FF. The format nibble follows
  // from bit 20.
  Memory::Write32(obj + kImage0, ((width - 1) & 0x3FF) | (((height - 1) << 10) & 0xFFC00) | nibble << 20);
  // The address is stored in units of 32 bytes, which drops its low five bits: 0x00123460 becomes
  // 0x91A3.
  Memory::Write32(obj + kImage3, (canonicalImage >> 5) & 0xFFFFFF);
  Memory::Write32(obj + kUserData, 0);
  Memory::Write32(obj + kFormat, format);
  Memory::Write32(obj + kTlutName, colourIndexed ? tlutName : 0);
  // Only 15 bits of the tile count are kept; a larger count wraps.
  Memory::Write16(obj + kLoadCount, static_cast<uint16_t>((tilesWide * tilesHigh) & 0x7FFF));
  Memory::Write8(obj + kLoadFormat, kLoadFormats[nibble]);
  // Bit 0 is the mipmap flag. With bit 1 set, ExtractTexObjMetaFromGuest accepts the object
  // without checking its format and address.
  Memory::Write8(obj + kFlags, static_cast<uint8_t>((mipmap ? 1 : 0) | 2));
}

// Each kind of failure has its own static warning, so one kind does not use up the reports of
// another.
bool ValidateTlutData(uint32_t obj, const TlutObjMeta& meta) {
  if (meta.dataAddr == 0 || meta.entries == 0) {
    static GxBridge::CappedWarning warning{"invalid TLUT data"};
    GxBridge::WarnCapped(warning, "invalid TLUT data (oa=0x{:08X})", obj);
    return false;
  }
  if (!IsKnownTlutFormat(meta.format)) {
    static GxBridge::CappedWarning warning{"invalid TLUT format"};
    GxBridge::WarnCapped(warning, "invalid TLUT format 0x{:X} (oa=0x{:08X})", meta.format, obj);
    return false;
  }
  // A palette entry takes two bytes, so 256 entries need 512 bytes inside guest memory. The 64-bit
  // factor keeps the product from being computed in a narrower type.
  if (!Memory::Contains(meta.dataAddr, 2ull * meta.entries)) {
    static GxBridge::CappedWarning warning{"invalid TLUT range"};
    GxBridge::WarnCapped(warning, "invalid TLUT range (oa=0x{:08X} data=0x{:08X} entries={})", obj, meta.dataAddr,
                         meta.entries);
    return false;
  }
  return true;
}
}  // namespace GxTexObj

using namespace GxTexObj;

extern "C" void GX__InitTexObj_80037030(uint32_t obj, uint32_t image, uint32_t width, uint32_t height, uint32_t format,
                                        uint32_t wrapS, uint32_t wrapT, uint32_t mipmap) {
  // Only the low 16 bits of the sizes count, so 0x10000 becomes 0. A zero size is logged, but the
  // initialisation still runs.
  width &= 0xFFFF;
  height &= 0xFFFF;
  if (width == 0 || height == 0) {
    static GxBridge::CappedWarning warning{"GXInitTexObj of zero size"};
    GxBridge::WarnCapped(warning,
                         "GXInitTexObj zero size oa=0x{:08X} da=0x{:08X} w={} h={} f={} ws={} wt={} m={} pc=0x{:08X} "
                         "lr=0x{:08X}",
                         obj, image, width, height, format, wrapS, wrapT, mipmap, CallerPc(), CallerLr());
  }
  InitTexObjWith(obj, image, width, height, format, wrapS, wrapT, mipmap, std::nullopt);
}

extern "C" void GX__InitTexObjCI_80037240(uint32_t obj, uint32_t image, uint32_t width, uint32_t height,
                                          uint32_t format, uint32_t wrapS, uint32_t wrapT, uint32_t mipmap,
                                          uint32_t tlutName) {
  width &= 0xFFFF;
  height &= 0xFFFF;
  if (width == 0 || height == 0) {
    static GxBridge::CappedWarning warning{"GXInitTexObjCI of zero size"};
    GxBridge::WarnCapped(warning,
                         "GXInitTexObjCI zero size oa=0x{:08X} da=0x{:08X} w={} h={} f={} ws={} wt={} m={} tl={} "
                         "pc=0x{:08X} lr=0x{:08X}",
                         obj, image, width, height, format, wrapS, wrapT, mipmap, tlutName, CallerPc(), CallerLr());
  }
  InitTexObjWith(obj, image, width, height, format, wrapS, wrapT, mipmap, tlutName);
  try {
    // Clears the bit that WriteGuestTexObj has just set, so this must follow InitTexObjWith. A
    // later extraction then accepts the object only with a known format and a non-zero address.
    Memory::Write8(obj + kFlags, Memory::Read8(obj + kFlags) & ~2u);
  } catch (const Memory::AccessViolation&) {
  }
}

extern "C" void GX__InitTexObjLOD_80037290(uint32_t obj, uint32_t minFilter, uint32_t magFilter, float minLod,
                                           float maxLod, float lodBias, uint32_t biasClamp, uint32_t edgeLod,
                                           uint32_t maxAniso) {
  const std::lock_guard lock(g_texObjMutex);
  TexObjSlot& slot = GetTexObjMeta(obj);
  TexObjMeta& meta = slot.meta;
  // The maximum comes first because it caps the minimum: a minLod of 5 with a maxLod of 3 ends as
  // 3 and 3.
  meta.maxLod = NotBelowZero(maxLod);
  meta.minLod = std::min(NotBelowZero(minLod), meta.maxLod);
  meta.minFilter = minFilter;
  meta.magFilter = magFilter;
  meta.lodBias = lodBias;
  meta.biasClamp = biasClamp != 0 ? 1 : 0;
  meta.edgeLod = edgeLod != 0 ? 1 : 0;
  meta.maxAniso = maxAniso;
  uint32_t mode0 = Memory::Read32(obj + kMode0) & 0xFFC4000F;  // wraps, bit 18 and the top bits stay
  mode0 |= (magFilter & 1) << 4;
  // Filters above 5 are kept away from the table and get code 4, which reads back as filter 1.
  mode0 |= (minFilter > 5 ? 4 : kGxToHwMinFilter[minFilter]) << 5;
  // The hardware bit is inverted: set means edge LOD off.
  mode0 |= (meta.edgeLod != 0 ? 0 : 1u) << 8;
  // The bias is a signed byte in steps of 1/32: -1.5 becomes -48, stored as 0xD0.
  mode0 |= (Fixed(lodBias, 32) & 0xFF) << 9;
  mode0 |= (maxAniso & 3) << 19;
  mode0 |= uint32_t{meta.biasClamp} << 21;
  Memory::Write32(obj + kMode0, mode0);
  const uint32_t mode1 = Memory::Read32(obj + kMode1) & 0xFFFF0000;
  // Both limits are stored in sixteenths, the minimum in bits 0 to 7 and the maximum in bits 8 to
  // 15: 2.5 becomes 0x28. The upper half of the word is kept.
  Memory::Write32(obj + kMode1, mode1 | (Fixed(meta.minLod, 16) & 0xFF) | (Fixed(meta.maxLod, 16) & 0xFF) << 8);
  if (GXTexObj_* host = ConstructedHost(slot)) InitHostLod(*host, meta);
}

extern "C" void GX__InitTexObjWrapMode_800373b0(uint32_t obj, uint32_t wrapS, uint32_t wrapT) {
  const std::lock_guard lock(g_texObjMutex);
  TexObjSlot& slot = GetTexObjMeta(obj);
  slot.meta.wrapS = wrapS;
  slot.meta.wrapT = wrapT;
  // The guest word has two bits for each wrap mode, S in bits 0 and 1 and T in bits 2 and 3, while
  // the record and the host get the values unmasked.
  UpdateGuestWordQuietly(obj + kMode0,
                         [&](uint32_t word) { return WithBits(word, 0, 4, (wrapS & 3) | (wrapT & 3) << 2); });
  if (GXTexObj_* host = ConstructedHost(slot)) GxBridge::Gx().initTexObjWrapMode(host, wrapS, wrapT);
}

extern "C" void GX__InitTexObjTlut_800373d0(uint32_t obj, uint32_t tlutName) {
  const std::lock_guard lock(g_texObjMutex);
  TexObjSlot& slot = GetTexObjMeta(obj);
  slot.meta.tlutName = tlutName;
  if (GXTexObj_* host = ConstructedHost(slot)) GxBridge::Gx().initTexObjTlut(host, tlutName);
  // The whole word is replaced, so the old value is ignored.
  UpdateGuestWordQuietly(obj + kTlutName, [&](uint32_t) { return tlutName; });
}

extern "C" void GX__InitTexObjFilter_800373e0(uint32_t obj, uint32_t minFilter, uint32_t magFilter) {
  const std::lock_guard lock(g_texObjMutex);
  TexObjSlot& slot = GetTexObjMeta(obj);
  slot.meta.minFilter = minFilter;
  slot.meta.magFilter = magFilter;
  UpdateGuestWordQuietly(obj + kMode0, [&](uint32_t word) {
    // Replaces bits 4 to 7 only, the magnification bit lowest and the minification code above it,
    // so the edge LOD bit and the bias keep their values.
    return WithBits(word, 4, 4, (magFilter == 1 ? 1u : 0u) | kGxToHwMinFilter[minFilter & 7] << 1);
  });
  if (GXTexObj_* host = ConstructedHost(slot)) InitHostLod(*host, slot.meta);
}

extern "C" void GX__InitTexObjLODBias_80170b94(uint32_t obj, float lodBias) {
  const std::lock_guard lock(g_texObjMutex);
  TexObjSlot& slot = GetTexObjMeta(obj);
  // The bias field holds -4 to just below 4; NaN counts as the lowest bias.
  slot.meta.lodBias = !(lodBias >= -4.0f) ? -4.0f : lodBias >= 4.0f ? 3.99f : lodBias;
  // The clamped limits fill the signed byte exactly: -4 x 32 = -128 is stored as 0x80, and 3.99 x
  // 32 = 127.68 is cut to 0x7F.
  UpdateGuestWordQuietly(obj + kMode0,
                         [&](uint32_t word) { return WithBits(word, 9, 8, Fixed(slot.meta.lodBias, 32)); });
  if (GXTexObj_* host = ConstructedHost(slot)) InitHostLod(*host, slot.meta);
}

extern "C" void GX__InitTexObjUserData_80037410(uint32_t obj, uint32_t userData) {
  const std::lock_guard lock(g_texObjMutex);
  TexObjSlot& slot = GetTexObjMeta(obj);
  slot.meta.userData = userData;
  WriteGuest32(obj + kUserData, userData, "GXInitTexObjUserData");
  if (GXTexObj_* host = ConstructedHost(slot)) {
    // The record and the guest word keep the guest address, while the host object gets a host
    // pointer, requested with length 0.
    GxBridge::Gx().initTexObjUserData(host, GxBridge::GuestPointer(userData, 0));
  }
}

// All arguments but the first are guest addresses to write results to, and 0 skips that result.
// The widths differ: sizes are halfwords, the mipmap flag is a byte and the rest are words.
extern "C" void GX__GetTexObjAll_80037430(uint32_t obj, uint32_t image, uint32_t width, uint32_t height,
                                          uint32_t format, uint32_t wrapS, uint32_t wrapT, uint32_t mipmap) {
  const std::lock_guard lock(g_texObjMutex);
  TexObjMeta meta;
  const bool found = TryGetOrExtractTexObjMeta(obj, meta);
  if (!found) {
    static GxBridge::CappedWarning warning{"GXGetTexObjAll without metadata"};
    GxBridge::WarnCapped(warning, "GXGetTexObjAll: failed to get metadata for GXTexObj @0x{:08X}", obj);
    // A failed lookup may leave some fields filled, so the caller gets the defaults of an empty
    // record instead.
    meta = {};
  }
  if (image != 0) Memory::Write32(image, meta.dataAddr);
  if (width != 0) Memory::Write16(width, meta.width);
  if (height != 0) Memory::Write16(height, meta.height);
  if (format != 0) Memory::Write32(format, meta.format);
  if (wrapS != 0) Memory::Write32(wrapS, meta.wrapS);
  if (wrapT != 0) Memory::Write32(wrapT, meta.wrapT);
  if (mipmap != 0) Memory::Write8(mipmap, meta.mipmap);
}

// Same lookup and same skipping of zero addresses as GX__GetTexObjAll_80037430. The LOD values are
// written as floats and the two flags as bytes.
extern "C" void GX__GetTexObjLODAll_80037520(uint32_t obj, uint32_t minFilter, uint32_t magFilter, uint32_t minLod,
                                             uint32_t maxLod, uint32_t lodBias, uint32_t biasClamp, uint32_t edgeLod,
                                             uint32_t maxAniso) {
  const std::lock_guard lock(g_texObjMutex);
  TexObjMeta meta;
  if (!TryGetOrExtractTexObjMeta(obj, meta)) {
    static GxBridge::CappedWarning warning{"GXGetTexObjLODAll without metadata"};
    GxBridge::WarnCapped(warning, "GXGetTexObjLODAll: failed to get metadata for GXTexObj @0x{:08X}", obj);
    meta = {};
  }
  if (minFilter != 0) Memory::Write32(minFilter, meta.minFilter);
  if (magFilter != 0) Memory::Write32(magFilter, meta.magFilter);
  if (minLod != 0) Memory::WriteFloat32(minLod, meta.minLod);
  if (maxLod != 0) Memory::WriteFloat32(maxLod, meta.maxLod);
  if (lodBias != 0) Memory::WriteFloat32(lodBias, meta.lodBias);
  if (biasClamp != 0) Memory::Write8(biasClamp, meta.biasClamp);
  if (edgeLod != 0) Memory::Write8(edgeLod, meta.edgeLod);
  if (maxAniso != 0) Memory::Write32(maxAniso, meta.maxAniso);
}

extern "C" void GX__InitTlutObj_800377e0(uint32_t obj, uint32_t palette, uint32_t format, uint32_t entries) {
  // Palettes have their own mutex, separate from that of the texture objects.
  const std::lock_guard lock(g_tlutObjMutex);
  HleTlutObj& host = CreateHostTlutObj(obj);
  g_tlutObjBoundsDirty = true;
  TlutObjMeta& meta = GetTlutObjMeta(obj);
  meta.dataAddr = CanonicalizeGxMainRamAddress(palette);
  meta.format = format;
  meta.entries = static_cast<uint16_t>(entries);
  meta.dirty = 0;
  // On failure the record stays but the host object is not marked constructed, so GetHostTlutObj
  // will report it and put an empty one in its place.
  if (!ValidateTlutData(obj, meta)) return;
  GxBridge::Gx().initTlutObj(&host.obj, GxBridge::CachedGuestPointer(palette, 2ull * meta.entries), format,
                             meta.entries);
  host.constructed = true;
}
