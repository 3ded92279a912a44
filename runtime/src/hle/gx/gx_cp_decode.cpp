// CP register decoding: descriptor, attribute tables and array registers.
#include "hle/gx/gx_cp_decode.h"

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/hle_gx_state.h"
#include "memory/access_violation.h"
#include "memory/memory_regions.h"

namespace {
using GxBridge::VtxAttrFmt;

// The count must stay below 32 for the shift to be defined. Bits(0x1600, 9, 2) shifts to 0xB and
// masks to 3.
uint32_t Bits(uint32_t value, uint32_t first, uint32_t count) { return (value >> first) & ((1u << count) - 1); }

// Stores, and marks the layout changed when the value changed.
void Store(uint32_t& field, uint32_t value) {
  // An equal value returns before LayoutChanged, so a redundant load does not count as a layout
  // change.
  if (field == value) return;
  field = value;
  g_hleGxState.LayoutChanged();
}

// Compares count, type and fraction together, so several differences in one field still mark a
// single change.
void StoreFormat(VtxAttrFmt& field, uint32_t cnt, uint32_t type, uint8_t frac) {
  const VtxAttrFmt value{cnt, type, frac};
  if (field == value) return;
  field = value;
  g_hleGxState.LayoutChanged();
}

// Texture coordinate n's field triple at `first` (count bit, 3 type bits, 5 fraction bits).
void StoreTexCoord(uint8_t format, uint32_t n, uint32_t value, uint32_t first) {
  StoreFormat(g_hleGxState.vtxAttrFmt[format][GxBridge::attr::kTexCoord0 + n], Bits(value, first, 1),
              Bits(value, first + 1, 3), static_cast<uint8_t>(Bits(value, first + 4, 5)));
}

// Two bits per coordinate, lowest first: 0x000C sets coordinate 1 to 3 and the others to 0.
void VcdHi(uint32_t value) {
  for (uint32_t n = 0; n < 8; ++n) Store(g_hleGxState.vtxDesc[GxBridge::attr::kTexCoord0 + n], Bits(value, 2 * n, 2));
}

void VatB(uint8_t format, uint32_t value) {
  // Three nine-bit triples fill bits 0 to 26, leaving room for the count and type of coordinate 4
  // but not its fraction.
  StoreTexCoord(format, 1, value, 0);
  StoreTexCoord(format, 2, value, 9);
  StoreTexCoord(format, 3, value, 18);
  VtxAttrFmt& tex4 = g_hleGxState.vtxAttrFmt[format][GxBridge::attr::kTexCoord0 + 4];
  // The fraction of coordinate 4 arrives in VatC, so the current one is passed back unchanged.
  // VatC does the reverse with count and type, and the two loads may come in either order.
  StoreFormat(tex4, Bits(value, 27, 1), Bits(value, 28, 3), tex4.frac);
}

void VatC(uint8_t format, uint32_t value) {
  VtxAttrFmt& tex4 = g_hleGxState.vtxAttrFmt[format][GxBridge::attr::kTexCoord0 + 4];
  StoreFormat(tex4, tex4.cnt, tex4.type, static_cast<uint8_t>(Bits(value, 0, 5)));
  StoreTexCoord(format, 5, value, 5);
  StoreTexCoord(format, 6, value, 14);
  StoreTexCoord(format, 7, value, 23);
}

// A physical array base in the first mapped form: as given, cached, uncached, else cached.
uint32_t ArrayBaseAddress(uint32_t value) {
  // Drops the top three address bits, so 0x80001000 and 0xC0001000 both become 0x1000. Zero is
  // returned as it is, because a base of 0 means no array to the indexed loads.
  const uint32_t physical = value & 0x1FFFFFFF;
  if (physical == 0 || Memory::Contains(physical, 1)) return physical;
  if (Memory::Contains(physical + 0x80000000u, 1)) return physical + 0x80000000u;
  if (Memory::Contains(physical + 0xC0000000u, 1)) return physical + 0xC0000000u;
  return physical + 0x80000000u;
}

// The low digit must be 0 to 7 in the three table groups: 0x77 passes, 0x78 does not.
bool IsLayoutRegister(uint8_t reg) { return reg == 0x50 || reg == 0x60 || (reg >= 0x70 && reg <= 0x97 && (reg & 0xF) <= 7); }

// The register has no fraction bits for normals, so the type decides. A signed byte has 6, making
// 64 equal to 1.0; a signed 16-bit value has 14, making 16384 equal to 1.0.
uint8_t NormalFrac(uint32_t type) {
  switch (type) {
    case 0: return 7;
    case 1: return 6;
    case 2: return 15;
    case 3: return 14;
    default: return 0;
  }
}
}  // namespace

namespace GxCpDecode {
void VcdLo(uint32_t value) {
  uint32_t* desc = g_hleGxState.vtxDesc;
  // The nine matrix indices have one bit each, absent or direct, while the attributes after them
  // take two bits to allow indexed forms.
  for (uint32_t i = 0; i < 9; ++i) Store(desc[i], Bits(value, i, 1));
  Store(desc[GxBridge::attr::kPosition], Bits(value, 9, 2));
  Store(desc[GxBridge::attr::kNormal], Bits(value, 11, 2));
  Store(desc[GxBridge::attr::kColor0], Bits(value, 13, 2));
  Store(desc[GxBridge::attr::kColor1], Bits(value, 15, 2));
  // This register describes normals through kNormal alone, so an earlier kNbt entry must not stay
  // active beside it.
  Store(desc[GxBridge::attr::kNbt], 0);
}

void VatA(uint8_t format, uint32_t value) {
  VtxAttrFmt* fmt = g_hleGxState.vtxAttrFmt[format];
  StoreFormat(fmt[GxBridge::attr::kPosition], Bits(value, 0, 1), Bits(value, 1, 3),
              static_cast<uint8_t>(Bits(value, 4, 5)));
  const uint32_t normalType = Bits(value, 10, 3);
  // Bit 31 overrides the count in bit 9: 2 stands for a normal, binormal and tangent with an index
  // each.
  StoreFormat(fmt[GxBridge::attr::kNormal], Bits(value, 31, 1) != 0 ? 2 : Bits(value, 9, 1), normalType,
              NormalFrac(normalType));
  StoreFormat(fmt[GxBridge::attr::kColor0], Bits(value, 13, 1), Bits(value, 14, 3), 0);
  StoreFormat(fmt[GxBridge::attr::kColor1], Bits(value, 17, 1), Bits(value, 18, 3), 0);
  StoreTexCoord(format, 0, value, 21);
}

namespace {
void ApplyLayoutWrite(uint8_t reg, uint32_t value) {
  if (reg == 0x50) {
    VcdLo(value);
  } else if (reg == 0x60) {
    VcdHi(value);
  } else if (reg >= 0x70 && reg <= 0x77) {
    VatA(reg - 0x70, value);
  } else if (reg >= 0x80 && reg <= 0x87) {
    VatB(reg & 7, value);
  } else if (reg >= 0x90 && reg <= 0x97) {
    VatC(reg - 0x90, value);
  }
}
}  // namespace

void ApplyCpRegWrite(uint8_t reg, uint32_t value) {
  if (IsLayoutRegister(reg)) {
    if (RepeatsLayoutWrite(reg, value)) return;
    ApplyLayoutWrite(reg, value);
    // The stamp is read after the write, which may itself have changed it; an earlier reading
    // would keep the next identical load from matching. A change through another register alters
    // the stamp too, so this one is then decoded again.
    LastLayoutWrites()[reg - kFirstLayoutRegister] = {value, g_hleGxState.layoutStamp};
    return;
  }
  if (reg >= 0xA0 && reg <= 0xAF) {
    // Arrays start at attribute 9, the position: 0xA0 sets entry 9 and 0xAC entry 21.
    g_hleGxState.arrays[9 + (reg & 0x0F)].base = ArrayBaseAddress(value);
  } else if (reg >= 0xB0 && reg <= 0xBF) {
    g_hleGxState.arrays[9 + (reg & 0x0F)].stride = value;
  }
}
}  // namespace GxCpDecode

namespace GxStream {
bool ApplyIndexedXfArrayForPacket(uint8_t opcode, uint32_t word) {
  if (opcode < 0x20 || opcode > 0x3F) return false;
  // Each step of 8 in the opcode selects the next array: 0x20 gives 21, 0x28 gives 22, 0x30 gives
  // 23 and 0x38 gives 24.
  const uint32_t attribute = (opcode >> 3) + 17;
  const GxBridge::ArrayBinding& array = g_hleGxState.arrays[attribute];
  // The upper limit keeps the narrowing to uint8_t below from losing bits.
  if (array.base == 0 || array.stride < 1 || array.stride > 255) return false;
  const uint64_t index = word >> 16;
  const uint64_t words = Bits(word, 12, 4) + 1;
  // Runs from the array's base to the end of the element read. Word 0x0005B000 with stride 48
  // means index 5 and 12 words, so 240 + 48 = 288 bytes.
  const uint64_t length = array.stride * index + words * 4;
  try {
    if (!Memory::Contains(array.base, length)) return false;
    const uint8_t* host = Memory::GetPointer(array.base, length);
    if (host == nullptr) return false;
    GxBridge::Gx().setArray(static_cast<GXAttr>(attribute), host, static_cast<uint32_t>(length),
                            static_cast<uint8_t>(array.stride), false);
    return true;
  } catch (const Memory::AccessViolation& error) {
    static GxBridge::CappedWarning warning{"indexed XF arrays that fault"};
    GxBridge::WarnMemoryError(warning, "GX guest pointer", error);
    return false;
  }
}

}  // namespace GxStream
