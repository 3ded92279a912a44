// Pushing the bridge's descriptor, formats and arrays to the graphics layer for display lists.
#include "hle/gx/gx_display_list_push.h"

#include <cstring>
#include <vector>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_cp_decode.h"
#include "hle/gx/gx_display_list_walk.h"
#include "hle/vi/renderer_frame.h"
#include "memory/access_violation.h"
#include "memory/memory_regions.h"
#include "tessera/frame/common.h"

namespace GxBridge {
// Each entry counts only while its valid flag is set. Code that changes the layer's vertex state
// by another way must clear those flags and zero immediateStamp, or the next push is skipped as
// already done.
AppliedVtxState g_appliedVtxState;

namespace {
// The stride reaches setArray as a uint8_t, so 256 would arrive as 0.
constexpr uint32_t kMaxBindableStride = 255;
CappedWarning g_arrayPointerWarning{"GX guest pointer"};

bool IsIndex(uint32_t descriptor) { return descriptor == input::kIndex8 || descriptor == input::kIndex16; }

void PushDesc(uint32_t a, uint32_t v) { Gx().setVtxDesc(static_cast<GXAttr>(a), static_cast<GXAttrType>(v)); }

void PushFormat(uint32_t fmt, uint32_t a, const VtxAttrFmt& f) {
  Gx().setVtxAttrFmt(fmt, static_cast<GXAttr>(a), static_cast<GXCompCnt>(f.cnt), static_cast<GXCompType>(f.type),
                     f.frac);
}

// Format `slot`'s attributes 9 to `lastAttr` (at most 24) are those the layer was last given.
bool SameFormats(uint32_t slot, uint32_t lastAttr) {
  // Differences are gathered with XOR and OR instead of leaving at the first one. The slot's valid
  // flag is not looked at here, so callers test it first.
  const VtxAttrFmt* now = g_hleGxState.vtxAttrFmt[slot];
  const VtxAttrFmt* pushed = g_appliedVtxState.vtxAttrFmt[slot];
  uint32_t differing = 0;
  for (uint32_t a = attr::kPosition; a <= lastAttr && a < attr::kNbt; ++a) {
    differing |= (now[a].cnt ^ pushed[a].cnt) | (now[a].type ^ pushed[a].type) | static_cast<uint32_t>(now[a].frac ^ pushed[a].frac);
  }
  return differing == 0;
}

// Bytes of one array element of attribute `a`; 0 for attributes without a vertex array.
uint32_t ArrayElementBytes(uint32_t a, const VtxAttrFmt& f) {
  const uint32_t c = ComponentBytes(f.type);
  if (a == attr::kNormal) {
    // With cnt 2 the normal, binormal and tangent have an index each, so an element is one vector:
    // 12 bytes for floats, against 9 * 4 = 36 when cnt is 1 and one index covers all three.
    if (f.cnt == 2) return f.type == 2 || f.type == 3 ? 6 : f.type == 4 ? 12 : 3;
    return (f.cnt == 1 ? 9 : 3) * c;
  }
  if (a == attr::kColor0 || a == attr::kColor1) return DirectColorBytes(f);
  if (a == attr::kPosition) return (f.cnt != 0 ? 3 : 2) * c;
  if (a >= attr::kTexCoord0 && a <= attr::kTexCoord7) return (f.cnt != 0 ? 2 : 1) * c;
  return 0;
}

// The host view of [base, base + range) when it lies in one mapped region.
const uint8_t* HostRange(uint32_t base, uint64_t range) {
  // An unmapped range and an access violation both come back as null, so callers have one failure
  // to handle; only the violation is warned about.
  try {
    if (!Memory::Contains(base, range)) return nullptr;
    return Memory::GetPointer(base, range);
  } catch (const Memory::AccessViolation& error) {
    WarnMemoryError(g_arrayPointerWarning, "GX guest pointer", error);
    return nullptr;
  }
}

// Sends a binding only when pointer, size or stride changed. The bytes behind the pointer are not
// compared, so new contents at the same address and size do not cause another setArray.
void Bind(uint32_t a, const uint8_t* host, uint32_t size, uint8_t stride) {
  AppliedArray& mirror = g_appliedVtxState.arrays[a];
  if (mirror.valid && mirror.host == host && mirror.size == size && mirror.stride == stride) return;
  Gx().setArray(static_cast<GXAttr>(a), host, size, stride, false);
  mirror = {host, size, stride, true};
}

// Elements 0 to maxIndex of a wide-strided array copied tightly into one of the attribute's two buffers; false
// when they do not fit. The layer reads arrays only inside host ranges given to it, so each buffer is allocated
// once at the size of the largest array (16-bit indices, nine-float normals) and given as one.
bool BindRepacked(uint32_t a, const uint8_t* host, uint32_t stride, uint32_t elementBytes, uint32_t maxIndex) {
  // 36 bytes times 65,536 elements, 2,359,296 bytes: the most that a 16-bit index can reach.
  constexpr uint64_t kCapacity = uint64_t{9 * 4} << 16;
  static std::vector<uint8_t> buffers[kAttrCount][2];
  static uint32_t cursors[kAttrCount];
  // Successive repacks alternate between the two buffers, so the new pointer differs from the one
  // bound before and Bind does not take fresh contents for the old array.
  std::vector<uint8_t>& buffer = buffers[a][++cursors[a] & 1];
  const uint64_t bytes = uint64_t{elementBytes} * (uint64_t{maxIndex} + 1);
  if (bytes > kCapacity) return false;
  // True only on a buffer's first use. Later resizes stay within the reserved capacity, so data()
  // never moves away from the range registered here.
  if (buffer.capacity() < kCapacity) {
    buffer.reserve(kCapacity);
    tessera_register_host_range(reinterpret_cast<uintptr_t>(buffer.data()), kCapacity);
  }
  buffer.resize(bytes);
  // With a stride of 300, 12-byte elements and maxIndex 2, bytes at 0, 300 and 600 land at 0, 12
  // and 24. The 64-bit counter keeps k * stride from wrapping.
  for (uint64_t k = 0; k <= maxIndex; ++k) {
    std::memcpy(buffer.data() + k * elementBytes, host + k * stride, elementBytes);
  }
  Bind(a, buffer.data(), static_cast<uint32_t>(buffer.size()), static_cast<uint8_t>(elementBytes));
  return true;
}
}  // namespace

void ForgetAppliedVtxLayout() {
  // The inline check in PushImmediateVtxLayout looks at the stamp and not at the valid flags, so
  // clearing the flags alone would still let it return early.
  g_appliedVtxState.immediateStamp = 0;
  g_appliedVtxState.vtxDescValid = false;
  g_appliedVtxState.sourceVtxDescValid = false;
  for (bool& valid : g_appliedVtxState.vtxAttrFmtValid) valid = false;
}

void ForgetAppliedArrays() {
  for (AppliedArray& array : g_appliedVtxState.arrays) array.valid = false;
}

void ApplyTesseraVtxDesc() {
  AppliedVtxState& applied = g_appliedVtxState;
  // The layer may now hold index types where immediate mode needs direct, so the next immediate
  // push has to compare again.
  applied.immediateStamp = 0;
  for (uint32_t a = 0; a < attr::kNbt; ++a) {
    const uint32_t v = g_hleGxState.vtxDesc[a];
    // The immediate-mode paths give the layer direct in place of an index, so an index is always sent again.
    if (!applied.vtxDescValid || v != applied.vtxDesc[a] || IsIndex(v)) {
      PushDesc(a, v);
      applied.vtxDesc[a] = v;
    }
    // The immediate-mode push leaves the source descriptor alone, so here an unchanged index need
    // not be sent again.
    if (!applied.sourceVtxDescValid || v != applied.sourceVtxDesc[a]) {
      Gx().setSourceVtxDesc(static_cast<GXAttr>(a), static_cast<GXAttrType>(v));
      applied.sourceVtxDesc[a] = v;
    }
  }
  applied.vtxDescValid = true;
  applied.sourceVtxDescValid = true;
}

void PushChangedImmediateVtxLayout(uint32_t fmt, uint32_t lastAttr) {
  AppliedVtxState& applied = g_appliedVtxState;
  const uint64_t stamp = g_hleGxState.layoutStamp;
  uint32_t sent[attr::kNbt];
  uint32_t differing = 0;
  for (uint32_t a = 0; a < attr::kNbt; ++a) {
    const uint32_t v = g_hleGxState.vtxDesc[a];
    // The mirror records what was sent, direct, and not the bridge's own index type.
    sent[a] = IsIndex(v) ? input::kDirect : v;
    differing |= sent[a] ^ applied.vtxDesc[a];
  }
  // While the mirror is invalid, `differing` compares against stale values, so the flag alone
  // forces every attribute out.
  if (!applied.vtxDescValid || differing != 0) {
    for (uint32_t a = 0; a < attr::kNbt; ++a) {
      if (applied.vtxDescValid && sent[a] == applied.vtxDesc[a]) continue;
      PushDesc(a, sent[a]);
      applied.vtxDesc[a] = sent[a];
    }
    applied.vtxDescValid = true;
  }
  // The mirrors have eight slots, so the index is masked; the layer and immediateFmt get `fmt` as
  // passed.
  const uint32_t slot = fmt & 7;
  if (!applied.vtxAttrFmtValid[slot] || !SameFormats(slot, lastAttr)) {
    for (uint32_t a = attr::kPosition; a <= lastAttr && a < attr::kNbt; ++a) {
      const VtxAttrFmt& f = g_hleGxState.vtxAttrFmt[slot][a];
      if (applied.vtxAttrFmtValid[slot] && f == applied.vtxAttrFmt[slot][a]) continue;
      PushFormat(fmt, a, f);
      applied.vtxAttrFmt[slot][a] = f;
    }
  }
  // A push that stops short of attribute 24 leaves the rest of the format unknown.
  if (lastAttr + 1 >= attr::kNbt) {
    // Only a push through attribute 24 may set the flag or the stamp. After a shorter one, a slot
    // that was not valid stays so, and its formats are sent again next time.
    applied.vtxAttrFmtValid[slot] = true;
    applied.immediateStamp = stamp;
    applied.immediateFmt = fmt;
  }
}

void ApplyTesseraVtxAttrFmt(uint32_t fmt) {
  fmt &= 7;
  AppliedVtxState& applied = g_appliedVtxState;
  // Immediate mode goes through the full comparison once more, even if nothing below turns out to
  // differ.
  applied.immediateStamp = 0;
  for (uint32_t a = attr::kPosition; a < attr::kNbt; ++a) {
    const VtxAttrFmt& f = g_hleGxState.vtxAttrFmt[fmt][a];
    if (applied.vtxAttrFmtValid[fmt] && f == applied.vtxAttrFmt[fmt][a]) continue;
    PushFormat(fmt, a, f);
    applied.vtxAttrFmt[fmt][a] = f;
  }
  applied.vtxAttrFmtValid[fmt] = true;
}

void ApplyTesseraVtxAttrFmtForDisplayList(uint32_t fmt, bool mixed) {
  if (fmt <= 7 && !mixed) {
    ApplyTesseraVtxAttrFmt(fmt);
    return;
  }
  // Formats that already match their mirrors cost only the comparison, so going through all eight
  // sends little.
  for (uint32_t f = 0; f < 8; ++f) ApplyTesseraVtxAttrFmt(f);
}

bool ApplyTesseraArraysForDisplayList(const uint32_t maxIndex[kAttrCount], const bool indexUsed[kAttrCount],
                                      uint32_t fmt) {
  // Without a single format from the list, element sizes are taken from the stream's current one.
  if (fmt > 7) fmt = g_hleGxState.streamFmt & 7;
  bool bound = true;
  for (uint32_t a = 0; a < kAttrCount; ++a) {
    // An array that no draw indexes is passed over and cannot make the result false, even with a
    // null base.
    if (!IsIndex(g_hleGxState.vtxDesc[a]) || !indexUsed[a]) continue;
    const ArrayBinding& array = g_hleGxState.arrays[a];
    const uint32_t elementBytes = ArrayElementBytes(a, g_hleGxState.vtxAttrFmt[fmt][a]);
    if (array.base == 0 || array.stride == 0 || elementBytes == 0) {
      bound = false;
      continue;
    }
    // Ends with the last element's bytes, not its full stride: stride 32, maxIndex 99 and 12-byte
    // elements give 3,180, not 3,200. An array that stops right at the end of a region therefore
    // still binds.
    const uint64_t range = uint64_t{array.stride} * maxIndex[a] + elementBytes;
    const uint8_t* host = HostRange(array.base, range);
    if (host == nullptr) {
      bound = false;
    } else if (array.stride <= kMaxBindableStride) {
      // For a wide stride the range checked above still spans the guest layout, so BindRepacked
      // copies only from memory found to be mapped.
      Bind(a, host, static_cast<uint32_t>(range), static_cast<uint8_t>(array.stride));
    } else if (!BindRepacked(a, host, array.stride, elementBytes, maxIndex[a])) {
      bound = false;
    }
  }
  return bound;
}

bool ApplyTesseraIndexedXFArraysForDisplayList(const uint32_t xfMaxIndex[kAttrCount],
                                               const uint32_t xfElementBytes[kAttrCount],
                                               const bool xfUsed[kAttrCount]) {
  bool bound = true;
  for (uint32_t a = 21; a <= 24; ++a) {
    if (!xfUsed[a]) continue;
    const ArrayBinding& array = g_hleGxState.arrays[a];
    // The layer reads elements at a stride of one byte: a wider stride is never cut to its low bits.
    if (array.base == 0 || array.stride == 0 || array.stride > kMaxBindableStride || xfElementBytes[a] == 0) {
      bound = false;
      continue;
    }
    // The element size comes from the caller, as these arrays have no vertex format to derive it
    // from.
    const uint64_t range = uint64_t{xfElementBytes[a]} + uint64_t{array.stride} * xfMaxIndex[a];
    const uint8_t* host = HostRange(array.base, range);
    if (host == nullptr) {
      bound = false;
      continue;
    }
    Bind(a, host, static_cast<uint32_t>(range), static_cast<uint8_t>(array.stride));
  }
  return bound;
}

bool ApplyIndexedXfLoad(const uint8_t* command) {
  // Must come before the layer sees the command, which would otherwise read through the earlier
  // binding.
  if (!GxStream::ApplyIndexedXfArrayForPacket(command[0], DlBig32(command + 1))) return false;
  // Opcodes 0x20, 0x28, 0x30 and 0x38 shift down to 4 to 7 and so name arrays 21 to 24. With the
  // flag cleared, the next Bind sends the array again even if it matches the mirror.
  g_appliedVtxState.arrays[(command[0] >> 3) + 17].valid = false;
  Gx().callDisplayList(command, 5);
  g_tesseraFrameHadWork = true;
  return true;
}
}  // namespace GxBridge
