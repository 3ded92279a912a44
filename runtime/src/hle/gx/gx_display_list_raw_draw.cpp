// Rebuilding a played list's draw with every attribute direct, for one raw draw.
#include "hle/gx/gx_display_list_raw_draw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/hle_gx_state.h"
#include "memory/access_violation.h"
#include "memory/deferred_reads.h"
#include "memory/guest_buffer.h"
#include "tessera/frame/staging.h"

namespace GxBridge {
namespace {
constexpr uint32_t kMaxAttributeBytes = 9 * 4;  // a normal, binormal and tangent of floats
constexpr uint32_t kColorRgbx8 = 2;

enum class PartKind : uint8_t { Copy, Indexed, Fill };

// One attribute of the vertex: `inBytes` at `offset` in the list's vertex, `outBytes` in the rebuilt one.
struct Part {
  PartKind kind = PartKind::Copy;
  bool color = false;
  bool opaque = false;  // a colour written with full alpha (three components, or black for a missing array)
  uint32_t colorType = 0;
  uint32_t offset = 0;
  uint32_t inBytes = 0;
  uint32_t outBytes = 0;
  uint32_t indexBytes = 0;  // 1 or 2
  uint32_t indices = 0;     // 3 for a normal, binormal and tangent indexed one by one
  uint32_t elementBytes = 0;
  uint32_t base = 0;
  uint32_t stride = 0;
  const uint8_t* host = nullptr;  // element 0, once the draw's elements are known to be in guest memory
};

struct Plan {
  Part parts[kAttrCount];
  uint32_t count = 0;
  uint32_t inBytes = 0;
  uint32_t outBytes = 0;
};

// Components of a numeric attribute as the writers take them; 0 for a count they would convert.
uint32_t NumericComponents(uint32_t a, uint32_t cnt) {
  if (a == attr::kPosition) return cnt == 0 ? 2 : cnt == 1 ? 3 : 0;
  if (a == attr::kNormal) return cnt == 0 ? 3 : cnt <= 2 ? 9 : 0;
  return cnt == 0 ? 1 : cnt == 1 ? 2 : 0;
}

// Attribute `a` as a part; false when only the per-attribute path writes it as the writers do.
bool Describe(uint32_t a, uint32_t descriptor, const VtxAttrFmt& f, Part& part) {
  const bool direct = descriptor == input::kDirect;
  if (!direct && descriptor != input::kIndex8 && descriptor != input::kIndex16) return false;
  if (a <= 8) {
    part.inBytes = part.outBytes = 1;
    return direct;
  }
  if (a > attr::kTexCoord7) return false;
  part.color = a == attr::kColor0 || a == attr::kColor1;
  if (part.color) {
    if (f.type > 5 || f.cnt > 1) return false;
    part.colorType = f.type;
    part.opaque = f.cnt == 0;
    part.outBytes = DirectColorBytes(f);
    part.elementBytes = ArrayColorBytes(f);
  } else {
    const uint32_t components = NumericComponents(a, f.cnt);
    if (f.type > 4 || components == 0) return false;
    part.outBytes = components * ComponentBytes(f.type);
    part.elementBytes = part.outBytes;
  }
  if (direct) {
    part.inBytes = part.outBytes;
    return true;
  }
  part.indexBytes = descriptor == input::kIndex8 ? 1 : 2;
  part.indices = 1;
  if (a == attr::kNormal && f.cnt == 2) {
    part.indices = 3;
    part.elementBytes = part.outBytes / 3;
  }
  part.inBytes = part.indexBytes * part.indices;
  const ArrayBinding& array = g_hleGxState.arrays[a];
  part.kind = array.base == 0 || array.stride == 0 ? PartKind::Fill : PartKind::Indexed;
  part.base = array.base;
  part.stride = array.stride;
  if (part.kind == PartKind::Fill) part.opaque = true;
  return true;
}

bool BuildPlan(uint32_t fmt, Plan& plan) {
  plan.count = plan.inBytes = plan.outBytes = 0;
  for (uint32_t a = 0; a < kAttrCount; ++a) {
    const uint32_t descriptor = g_hleGxState.vtxDesc[a];
    if (descriptor == input::kNone) continue;
    Part& part = plan.parts[plan.count++];
    part = {};
    part.offset = plan.inBytes;
    if (!Describe(a, descriptor, g_hleGxState.vtxAttrFmt[fmt][a], part)) return false;
    plan.inBytes += part.inBytes;
    plan.outBytes += part.outBytes;
  }
  return true;
}

uint32_t IndexAt(const uint8_t* p, uint32_t bytes) { return bytes == 1 ? p[0] : (uint32_t{p[0]} << 8) | p[1]; }

// Four running maxima, so that the scan is not one long chain of dependent steps.
template <uint32_t IndexBytes>
uint32_t HighestIndex(const uint8_t* at, uint32_t vertexSize, uint32_t count) {
  const size_t step = vertexSize;
  uint32_t a = 0, b = 0, c = 0, d = 0, v = 0;
  for (; v + 4 <= count; v += 4, at += 4 * step) {
    a = std::max(a, IndexAt(at, IndexBytes));
    b = std::max(b, IndexAt(at + step, IndexBytes));
    c = std::max(c, IndexAt(at + 2 * step, IndexBytes));
    d = std::max(d, IndexAt(at + 3 * step, IndexBytes));
  }
  for (; v < count; ++v, at += step) a = std::max(a, IndexAt(at, IndexBytes));
  return std::max(std::max(a, b), std::max(c, d));
}

// Finds each array's host view over the elements the draw reads; false when one lies outside guest memory (or
// past the top of the address space), where the per-attribute path reads what it can and zeroes the rest.
bool BindElements(Plan& plan, const uint8_t* vertices, uint32_t count, uint32_t vertexSize) {
  for (uint32_t i = 0; i < plan.count; ++i) {
    Part& part = plan.parts[i];
    if (part.kind != PartKind::Indexed) continue;
    uint32_t highest = 0;
    for (uint32_t k = 0; k < part.indices; ++k) {
      const uint8_t* at = vertices + part.offset + k * part.indexBytes;
      const uint32_t column = part.indexBytes == 1 ? HighestIndex<1>(at, vertexSize, count)
                                                   : HighestIndex<2>(at, vertexSize, count);
      highest = std::max(highest, column);
    }
    const uint64_t range = uint64_t{part.stride} * highest + part.elementBytes;
    part.host = Memory::CheckedGuestRange(part.base, range);
    if (part.host == nullptr) return false;
    try {
      // Ranges left to be filled on first touch are filled first, as the reads of the per-attribute path do.
      MemoryInline::ResolveDeferredReads(part.base, range);
    } catch (const Memory::AccessViolation&) {
      return false;
    }
  }
  return true;
}

// A colour as the writers leave it: RGBX8 padded with 0xFF, full alpha for three components or black.
void SettleColor(const Part& part, uint8_t* out) {
  if (part.colorType == kColorRgbx8) {
    out[3] = 0xFF;
  } else if (part.opaque) {
    if (part.colorType == 3) out[1] |= 0x0F;
    if (part.colorType == 4) out[2] |= 0x3F;
    if (part.colorType == 5) out[3] = 0xFF;
  }
}

// One column of the rebuilt vertices: `n` bytes per vertex, copied from the list's vertices or gathered from an
// array through the index there. Sizes are constants so that each copy is a few moves; columns are passed by value
// so that the stores into the vertices cannot be taken to change them.
struct Column {
  const uint8_t* in;
  uint32_t inStride;
  uint8_t* out;
  uint32_t outStride;
  uint32_t count;
};

template <uint32_t N>
void CopyColumn(Column c) {
  for (uint32_t v = 0; v < c.count; ++v, c.in += c.inStride, c.out += c.outStride) std::memcpy(c.out, c.in, N);
}

template <uint32_t N, uint32_t IndexBytes>
void GatherColumn(Column c, const uint8_t* host, uint32_t stride) {
  for (uint32_t v = 0; v < c.count; ++v, c.in += c.inStride, c.out += c.outStride) {
    std::memcpy(c.out, host + size_t{IndexAt(c.in, IndexBytes)} * stride, N);
  }
}

// Any other size.
void CopyColumnOf(Column c, uint32_t n) {
  for (uint32_t v = 0; v < c.count; ++v, c.in += c.inStride, c.out += c.outStride) std::memcpy(c.out, c.in, n);
}

void GatherColumnOf(Column c, const uint8_t* host, uint32_t stride, uint32_t n, uint32_t indexBytes) {
  for (uint32_t v = 0; v < c.count; ++v, c.in += c.inStride, c.out += c.outStride) {
    std::memcpy(c.out, host + size_t{IndexAt(c.in, indexBytes)} * stride, n);
  }
}

void Copy(Column c, uint32_t n) {
  switch (n) {
    case 1: return CopyColumn<1>(c);
    case 2: return CopyColumn<2>(c);
    case 3: return CopyColumn<3>(c);
    case 4: return CopyColumn<4>(c);
    case 6: return CopyColumn<6>(c);
    case 8: return CopyColumn<8>(c);
    case 12: return CopyColumn<12>(c);
    default: return CopyColumnOf(c, n);
  }
}

template <uint32_t IndexBytes>
void Gather(Column c, const uint8_t* host, uint32_t stride, uint32_t n) {
  switch (n) {
    case 2: return GatherColumn<2, IndexBytes>(c, host, stride);
    case 3: return GatherColumn<3, IndexBytes>(c, host, stride);
    case 4: return GatherColumn<4, IndexBytes>(c, host, stride);
    case 6: return GatherColumn<6, IndexBytes>(c, host, stride);
    case 8: return GatherColumn<8, IndexBytes>(c, host, stride);
    case 12: return GatherColumn<12, IndexBytes>(c, host, stride);
    default: return GatherColumnOf(c, host, stride, n, IndexBytes);
  }
}

void Rebuild(const Plan& plan, const uint8_t* vertices, uint32_t count, uint8_t* rebuilt) {
  static constexpr uint8_t kZero[kMaxAttributeBytes] = {};
  uint32_t outOffset = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const Part& part = plan.parts[i];
    Column column{vertices + part.offset, plan.inBytes, rebuilt + outOffset, plan.outBytes, count};
    if (part.kind == PartKind::Copy) {
      Copy(column, part.outBytes);
    } else if (part.kind == PartKind::Fill) {
      Copy({kZero, 0, column.out, column.outStride, count}, part.outBytes);
    } else {
      for (uint32_t k = 0; k < part.indices; ++k) {
        if (part.indexBytes == 1) {
          Gather<1>(column, part.host, part.stride, part.elementBytes);
        } else {
          Gather<2>(column, part.host, part.stride, part.elementBytes);
        }
        column.in += part.indexBytes;
        column.out += part.elementBytes;
      }
    }
    if (part.color && (part.colorType == kColorRgbx8 || part.opaque)) {
      uint8_t* out = rebuilt + outOffset;
      for (uint32_t v = 0; v < count; ++v, out += plan.outBytes) SettleColor(part, out);
    }
    outOffset += part.outBytes;
  }
}
}  // namespace

bool SubmitRawDisplayListDraw(const uint8_t* command, uint32_t fmt, uint32_t count, uint32_t vertexSize) {
  static Plan plan;
  static std::vector<uint8_t> rebuilt;
  if (count == 0 || !BuildPlan(fmt & 7, plan) || plan.inBytes != vertexSize || plan.outBytes == 0) return false;
  const uint8_t* vertices = command + 3;
  if (!BindElements(plan, vertices, count, vertexSize)) return false;
  rebuilt.resize(size_t{count} * plan.outBytes);
  Rebuild(plan, vertices, count, rebuilt.data());
  const uint8_t primitive = command[0] & 0xF8;
  try {
    return Gx().submitRawDraw(primitive == 0x88 ? 0x80 : primitive, fmt, rebuilt.data(),
                              static_cast<uint16_t>(count), static_cast<uint32_t>(rebuilt.size()));
  } catch (const tessera::gfx::StagingCapacityError&) {
    // No staging batch holds it: the per-attribute path drops it with the command stream's warning, and the list
    // goes on.
    return false;
  }
}
}  // namespace GxBridge
