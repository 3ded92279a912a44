// Vertex descriptor, format and array overrides over the bridge's vertex state, and the texture-coordinate ones.
#include "hle/gx/gx_vertex_desc_overrides.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "cpu/cpu_context.h"
#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/hle_gx_state.h"
#include "memory/memory.h"

namespace {
using GxBridge::VtxAttrFmt;
// Keeps the game's vertex descriptors, formats and array bindings in g_hleGxState and forwards
// what the graphics layer needs through the function table in GxBridge::Gx(). The getters read
// g_hleGxState, so they return what the game set even where the layer was given something else. A
// stored value that really changes signals LayoutChanged, and a descriptor or format pushed to the
// layer is followed by ForgetAppliedVtxLayout, since the layer no longer holds the layout last
// applied. Sphere drawing borrows the descriptors and format 3 and puts them back through the same
// setters. The texture-coordinate calls mostly pass straight through, but manual scale and bias
// also edit register images in the guest block.
constexpr uint32_t kListEnd = 255;
// A list holds each attribute at most once; one without its terminator within this many entries is cut there.
constexpr uint32_t kListEntryCap = 32;

void ReportUnterminatedList(const char* name, uint32_t list) {
  static GxBridge::CappedWarning warning{"vertex lists without an end marker"};
  GxBridge::WarnCapped(warning, "{}: list at 0x{:08X} has no end marker within {} entries; ignoring the rest", name,
                       list, kListEntryCap);
}
// Returned for formats above 7 and attributes without a slot, and stored in the NBT attribute's
// own unused entry.
constexpr VtxAttrFmt kUnsetFormat{1, 4, 0};

// Attribute 25 (NBT) is kept in the normal's slot.
uint32_t Slot(uint32_t attribute) { return attribute == GxBridge::attr::kNbt ? GxBridge::attr::kNormal : attribute; }

GXAttrType AsDirect(uint32_t descriptor) {
  // Indexed modes 2 and 3 reach the layer as direct; the stored descriptor keeps the original
  // value for the getters.
  return static_cast<GXAttrType>(descriptor == 2 || descriptor == 3 ? 1 : descriptor);
}

void StoreDesc(uint32_t slot, uint32_t descriptor) {
  uint32_t& field = g_hleGxState.vtxDesc[slot];
  // Games repeat identical settings often, and an unchanged value must not signal a new layout.
  if (field == descriptor) return;
  field = descriptor;
  g_hleGxState.LayoutChanged();
}

void StoreFormat(uint32_t format, uint32_t slot, const VtxAttrFmt& value) {
  // Neither index is checked here: callers must pass a format of 0-7 and a slot below kAttrCount.
  VtxAttrFmt& field = g_hleGxState.vtxAttrFmt[format][slot];
  if (field == value) return;
  field = value;
  g_hleGxState.LayoutChanged();
}

const VtxAttrFmt& FormatOf(uint32_t format, uint32_t attribute) {
  const uint32_t slot = Slot(attribute);
  // A query for NBT returns the normal's format, because both share one slot.
  return format > 7 || slot >= GxBridge::kAttrCount ? kUnsetFormat : g_hleGxState.vtxAttrFmt[format][slot];
}

void SetBit(uint32_t guestAddr, uint32_t bit, bool on) {
  const uint32_t word = Memory::Read32(guestAddr);
  Memory::Write32(guestAddr, on ? word | (1u << bit) : word & ~(1u << bit));
}

void SetLow16(uint32_t guestAddr, uint32_t value) {
  // The upper half is kept because GX__SetTexCoordBias_80037b00 stores its flag in bit 16 of the
  // same words.
  Memory::Write32(guestAddr, (Memory::Read32(guestAddr) & 0xFFFF0000u) | (value & 0xFFFF));
}


void SetDesc(uint32_t attribute, uint32_t descriptor) {
  const uint32_t slot = Slot(attribute);
  if (slot >= GxBridge::kAttrCount) return;
  StoreDesc(slot, descriptor);
  // The value went into the normal's slot, so the NBT entry itself stays 0 and the attribute is
  // not counted twice.
  if (attribute == GxBridge::attr::kNbt) StoreDesc(GxBridge::attr::kNbt, 0);
  // Slots 0-8 are recorded in g_hleGxState only and are not pushed to the layer.
  if (slot > 8) {
    // Passes the original attribute, not the slot, so the layer can still tell NBT from a plain
    // normal.
    GxBridge::Gx().setVtxDesc(static_cast<GXAttr>(attribute), AsDirect(descriptor));
    GxBridge::ForgetAppliedVtxLayout();
  }
}

void SetFormat(uint32_t format, uint32_t attribute, const VtxAttrFmt& value) {
  if (format > 7) return;
  const uint32_t slot = Slot(attribute);
  if (slot < GxBridge::kAttrCount) {
    StoreFormat(format, slot, value);
    if (attribute == GxBridge::attr::kNbt) StoreFormat(format, GxBridge::attr::kNbt, kUnsetFormat);
  }
  // The layer gets formats only for position through NBT, while the state above accepts every slot
  // below kAttrCount.
  if (attribute >= GxBridge::attr::kPosition && attribute <= GxBridge::attr::kNbt) {
    GxBridge::Gx().setVtxAttrFmt(format, static_cast<GXAttr>(attribute), static_cast<GXCompCnt>(value.cnt),
                                 static_cast<GXCompType>(value.type), value.frac);
    GxBridge::ForgetAppliedVtxLayout();
  }
}

void SetArray(uint32_t attribute, uint32_t base, uint32_t stride) {
  const uint32_t slot = Slot(attribute);
  // The binding stays in g_hleGxState and is not sent to the layer. Entries 21 and 22 are the ones
  // the indexed matrix loads read, and a zero base or stride there makes those loads do nothing.
  if (slot < GxBridge::kAttrCount) g_hleGxState.arrays[slot] = {base, stride};
}

constexpr uint32_t kSphereFormat = 3;
// The most vertices one sphere is drawn with: a guest value of billions of rings would stand the game still.
constexpr uint64_t kMostSphereVertices = 1u << 20;
constexpr uint32_t kSphereRefusalWarnings = 32;
uint32_t g_sphereRefusalWarnings = 0;

void EmitSphereVertex(float x, float y, float z, bool textured, float s, float t) {
  const GxBridge::GxApi& gx = GxBridge::Gx();
  gx.position3f32(x, y, z);
  // On a unit sphere centred at the origin the normal equals the position. The order of position,
  // normal and coordinate must match the descriptors set in GX__DrawSphere_800393d0.
  gx.normal3f32(x, y, z);
  if (textured) gx.texCoord2f32(s, t);
}

// Draws one triangle strip per ring, between polar angles t0 and t1 measured from the +z pole.
// With 4 major divisions, ring 1 spans pi/4 to pi/2.
void DrawSphereRings(uint32_t major, uint32_t minor, bool textured) {
  const float pi = 3.14159265f;
  for (uint32_t i = 0; i < major; ++i) {
    const float t0 = static_cast<float>(i) * (pi / static_cast<float>(major));
    const float t1 = t0 + pi / static_cast<float>(major);
    // Two vertices for each of minor + 1 columns: 8 minor divisions give 18. The count must match
    // what the loop emits.
    GxBridge::Gx().begin(0x98, kSphereFormat, static_cast<uint16_t>(2 * minor + 2));
    try {
      // Inclusive, so the last column repeats the first position and closes the ring, with s at 1
      // instead of 0.
      for (uint32_t j = 0; j <= minor; ++j) {
        const float a = (1.0f / static_cast<float>(minor)) * (static_cast<float>(j) * 2.0f * pi);
        const float s = static_cast<float>(j) * (1.0f / static_cast<float>(minor));
        EmitSphereVertex(std::cos(a) * std::sin(t1), std::sin(a) * std::sin(t1), std::cos(t1), textured, s,
                         static_cast<float>(i + 1) * (1.0f / static_cast<float>(major)));
        EmitSphereVertex(std::cos(a) * std::sin(t0), std::sin(a) * std::sin(t0), std::cos(t0), textured, s,
                         static_cast<float>(i) * (1.0f / static_cast<float>(major)));
      }
    } catch (const std::exception&) {
      // A primitive that was begun must be ended even on failure; the rethrow then lets the caller
      // restore the vertex state.
      GxBridge::Gx().end();
      throw;
    }
    GxBridge::Gx().end();
  }
}
}  // namespace

extern "C" void GX__ClearVtxDesc_800341f0() {
  for (uint32_t a = 0; a < GxBridge::kAttrCount; ++a) StoreDesc(a, 0);
  GxBridge::Gx().clearVtxDesc();
  // The layer's descriptor is no longer the one last pushed.
  GxBridge::ForgetAppliedVtxLayout();
}

extern "C" void GX__SetVtxDesc_80033940(uint32_t attribute, uint32_t descriptor) { SetDesc(attribute, descriptor); }

extern "C" void GX__SetVtxDescv_80033bb0(uint32_t list) {
  if (list == 0) return;
  // Entries are 8 bytes, attribute then descriptor. Each is applied as it is read, so those before
  // a cut remain in effect.
  for (uint32_t i = 0, entry = list; i < kListEntryCap; ++i, entry += 8) {
    const uint32_t attribute = Memory::Read32(entry);
    if (attribute == kListEnd) return;
    SetDesc(attribute, Memory::Read32(entry + 4));
  }
  ReportUnterminatedList("GXSetVtxDescv", list);
}

extern "C" void GX__GetVtxDesc_80033fa0(uint32_t attribute, uint32_t destination) {
  const uint32_t slot = Slot(attribute);
  // An attribute without a slot reads as 0.
  const uint32_t value = slot < GxBridge::kAttrCount ? g_hleGxState.vtxDesc[slot] : 0;
  if (destination != 0) Memory::Write32(destination, value);
}

extern "C" void GX__GetVtxDescv_80034160(uint32_t list) {
  if (list == 0) return;
  uint32_t entry = list;
  auto put = [&entry](uint32_t attribute, uint32_t value) {
    Memory::Write32(entry, attribute);
    Memory::Write32(entry + 4, value);
    entry += 8;
  };
  for (uint32_t a = 0; a <= GxBridge::attr::kTexCoord7; ++a) put(a, g_hleGxState.vtxDesc[a]);
  // The normal's descriptor therefore appears twice in the list, under the normal and under NBT.
  put(GxBridge::attr::kNbt, g_hleGxState.vtxDesc[GxBridge::attr::kNormal]);
  // The end marker is a single word without a descriptor, so the destination needs four bytes
  // beyond the last full entry.
  Memory::Write32(entry, kListEnd);
}

extern "C" void GX__SetVtxAttrFmt_80034230(uint32_t format, uint32_t attribute, uint32_t cnt, uint32_t type,
                                          uint32_t frac) {
  SetFormat(format, attribute, {cnt, type, static_cast<uint8_t>(frac)});
}

extern "C" void GX__SetVtxAttrFmtv_800343d0(uint32_t format, uint32_t list) {
  if (list == 0) return;
  // Entries are 16 bytes here: count, type and fraction follow the attribute.
  for (uint32_t i = 0, entry = list; i < kListEntryCap; ++i, entry += 16) {
    const uint32_t attribute = Memory::Read32(entry);
    if (attribute == kListEnd) return;
    // The fraction is the u8 at entry offset 12, where the list getter writes it.
    SetFormat(format, attribute, {Memory::Read32(entry + 4), Memory::Read32(entry + 8), Memory::Read8(entry + 12)});
  }
  ReportUnterminatedList("GXSetVtxAttrFmtv", list);
}

extern "C" void GX__GetVtxAttrFmt_80034620(uint32_t format, uint32_t attribute, uint32_t cntDestination,
                                          uint32_t typeDestination, uint32_t fracDestination) {
  const VtxAttrFmt value = FormatOf(format, attribute);
  if (cntDestination != 0) Memory::Write32(cntDestination, value.cnt);
  if (typeDestination != 0) Memory::Write32(typeDestination, value.type);
  // The fraction is one byte, unlike the two words above; a wider write would overwrite the game's
  // neighbouring data.
  if (fracDestination != 0) Memory::Write8(fracDestination, value.frac);
}

extern "C" void GX__GetVtxAttrFmtv_80034880(uint32_t format, uint32_t list) {
  if (list == 0) return;
  uint32_t entry = list;
  // Starts at position because the lower attributes are left out of the list. A format above 7
  // still yields a full list, filled with kUnsetFormat.
  for (uint32_t a = GxBridge::attr::kPosition; a <= GxBridge::attr::kTexCoord7; ++a, entry += 16) {
    const VtxAttrFmt value = FormatOf(format, a);
    Memory::Write32(entry, a);
    Memory::Write32(entry + 4, value.cnt);
    Memory::Write32(entry + 8, value.type);
    // Bytes 13-15 of each entry are left as they were.
    Memory::Write8(entry + 12, value.frac);
  }
  Memory::Write32(entry, kListEnd);
}

extern "C" void GX__SetArray_80034900(uint32_t attribute, uint32_t base, uint32_t stride) {
  SetArray(attribute, base, stride);
}
extern "C" void GX__SetArray_80034788(uint32_t attribute, uint32_t base, uint32_t stride) {
  SetArray(attribute, base, stride);
}

extern "C" void GX__SetNumTexGens_80034ba0(uint32_t count) {
  GxBridge::Gx().setNumTexGens(static_cast<uint8_t>(count));
}

extern "C" void GX__SetTexCoordGen2_80034950(uint32_t coordinate, uint32_t type, uint32_t source, uint32_t matrix,
                                            uint32_t normalize, uint32_t postMatrix) {
  // An invalid source is only reported; the call is still forwarded below.
  if (source > 20) {
    const CpuContext* ctx = CurrentCpuContextOrNull();
    static GxBridge::CappedWarning warning{"GXSetTexCoordGen2 with an invalid source"};
    GxBridge::WarnCapped(warning, "GXSetTexCoordGen2 invalid src={} dst={} type={} mtx={} norm={} post={} PC=0x{:08X} "
                         "LR=0x{:08X}",
                         source, coordinate, type, matrix, normalize, postMatrix, ctx != nullptr ? ctx->pc : 0,
                         ctx != nullptr ? ctx->lr : 0);
  }
  GxBridge::Gx().setTexCoordGen2(coordinate, type, source, matrix, normalize != 0, postMatrix);
}

extern "C" void GX__EnableTexOffsets_80035a80(uint32_t coordinate, uint32_t lineEnable, uint32_t pointEnable) {
  GxBridge::Gx().enableTexOffsets(coordinate, lineEnable != 0, pointEnable != 0);
}

extern "C" void GX__SetLineWidth_80035a00(uint32_t width, uint32_t texOffsets) {
  GxBridge::Gx().setLineWidth(static_cast<uint8_t>(width), texOffsets);
}

extern "C" void GX__SetPointSize_80035a40(uint32_t size, uint32_t texOffsets) {
  GxBridge::Gx().setPointSize(static_cast<uint8_t>(size), texOffsets);
}

extern "C" void GX__SetTexCoordScaleManually_80037A10(uint32_t coordinate, uint32_t enable, uint32_t sScale,
                                                     uint32_t tScale) {
  GxBridge::Gx().setTexCoordScaleManually(coordinate, enable != 0, static_cast<uint16_t>(sScale),
                                          static_cast<uint16_t>(tScale));
  // The layer gets any coordinate, but the register images hold eight words each: coordinate 8
  // would turn 0x108 into 0x128, the first word of the t images.
  if (coordinate > 7) return;
  GxData::UpdateBlock([=](uint32_t block) {
    SetBit(block + 0x5E4, coordinate, (enable & 1) != 0);
    // Switching manual scaling off changes only the enable bit; the stored sizes and the sync
    // field stay.
    if (enable == 0) return;
    // Sizes are stored minus one: 256 becomes 255, and 0 wraps to 0xFFFF in the low half.
    SetLow16(block + 0x108 + 4 * coordinate, sScale - 1);
    SetLow16(block + 0x128 + 4 * coordinate, tScale - 1);
    Memory::Write16(block + GxData::kSyncField, 0);
  });
}

extern "C" void GX__SetTexCoordBias_80037b00(uint32_t coordinate, uint32_t sBias, uint32_t tBias) {
  GxBridge::Gx().setTexCoordBias(coordinate, sBias != 0, tBias != 0);
  if (coordinate > 7) return;
  GxData::UpdateBlock([=](uint32_t block) {
    SetBit(block + 0x108 + 4 * coordinate, 16, (sBias & 1) != 0);
    SetBit(block + 0x128 + 4 * coordinate, 16, (tBias & 1) != 0);
    // The sync field is cleared only while manual scaling is on for this coordinate; otherwise the
    // bias bits are just stored.
    if ((Memory::Read32(block + 0x5E4) >> coordinate) & 1) Memory::Write16(block + GxData::kSyncField, 0);
  });
}

extern "C" void GX__DrawSphere_800393d0(uint32_t majorDivisions, uint32_t minorDivisions) {
  using namespace GxBridge;
  uint32_t savedDesc[kAttrCount];
  VtxAttrFmt savedFormat[kAttrCount];
  for (uint32_t a = 0; a < kAttrCount; ++a) {
    savedDesc[a] = g_hleGxState.vtxDesc[a];
    savedFormat[a] = g_hleGxState.vtxAttrFmt[kSphereFormat][a];
  }
  // Taken from the saved copy, because the clear below erases the game's descriptors.
  const bool textured = savedDesc[attr::kTexCoord0] != 0;
  // Exceptions derived from std::exception end here, so a failed draw still reaches the restore
  // code below.
  try {
    EnsureTesseraFrameActive();
    // Clears every attribute first, since one left enabled by the game would expect data that
    // EmitSphereVertex does not send.
    GX__ClearVtxDesc_800341f0();
    SetDesc(attr::kPosition, input::kDirect);
    SetDesc(attr::kNormal, input::kDirect);
    SetFormat(kSphereFormat, attr::kPosition, {1, 4, 0});
    SetFormat(kSphereFormat, attr::kNormal, {0, 4, 0});
    if (textured) {
      SetDesc(attr::kTexCoord0, input::kDirect);
      SetFormat(kSphereFormat, attr::kTexCoord0, {1, 4, 0});
    }
    // Zero divisions would divide by zero; more than 32766 minor ones overflow the vertex count.
    const uint64_t vertices = uint64_t{majorDivisions} * (2 * uint64_t{minorDivisions} + 2);
    if (majorDivisions != 0 && minorDivisions != 0 && minorDivisions <= 32766 && vertices <= kMostSphereVertices) {
      DrawSphereRings(majorDivisions, minorDivisions, textured);
    } else if (vertices > kMostSphereVertices && g_sphereRefusalWarnings++ < kSphereRefusalWarnings) {
      std::fprintf(stderr, "[gx] GXDrawSphere: refusing %u x %u divisions, more than %llu vertices\n",
                   majorDivisions, minorDivisions, static_cast<unsigned long long>(kMostSphereVertices));
      std::fflush(stderr);
    }
  } catch (const std::exception&) {
  }
  // Removes the sphere's descriptors first; the loop then needs to set only the attributes that
  // were enabled.
  GX__ClearVtxDesc_800341f0();
  for (uint32_t a = 0; a < attr::kNbt; ++a) {
    if (savedDesc[a] != 0) SetDesc(a, savedDesc[a]);
  }
  if (savedDesc[attr::kNbt] != 0) SetDesc(attr::kNbt, savedDesc[attr::kNbt]);
  // Clearing descriptors does not touch formats, so format 3 is put back entry by entry, unset
  // ones included.
  for (uint32_t a = attr::kPosition; a <= attr::kTexCoord7; ++a) SetFormat(kSphereFormat, a, savedFormat[a]);
}
