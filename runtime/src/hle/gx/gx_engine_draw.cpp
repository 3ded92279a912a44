// The layout quad built as one raw draw, and the engine's fixed vertex layouts written straight into the bridge's
// vertex state and the graphics layer.
#include "hle/gx/gx_engine_draw.h"

#include <bit>
#include <cstring>

#include "cpu/cpu_context.h"
#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/vi/renderer_frame.h"
#include "memory/memory.h"

namespace {
using GxBridge::VtxAttrFmt;
// Builds a four-corner quad from guest floats as big-endian vertex bytes and hands it to the
// graphics layer, and sets up one of fourteen fixed vertex layouts. Both guest quad entries read
// their colours into a host array and meet in EmitLytDrawQuad, which checks the shared
// g_hleGxState to choose between a raw draw and a one-draw list with a header. PrepareQuadDraw has
// to run before either submission, since it opens the frame and pushes the descriptor, format 0
// and the alpha default. The layout setter draws nothing and only changes state for later draws.
constexpr uint32_t kQuads = 0x80;
constexpr int kMaxCoordSets = 8;
constexpr uint32_t kQuadHeader = 3;
// The largest vertex has 8 position bytes, 4 colour bytes and 8 for each of 8 coordinate sets, so
// the buffer is 3 + 4 * 76 = 307 bytes. Staying inside it depends on EmitLytDrawQuad's limit on
// coordCount.
constexpr uint32_t kQuadBufferBytes = kQuadHeader + 4 * (8 + 4 + 8 * kMaxCoordSets);

struct QuadBuffer {
  uint8_t bytes[kQuadBufferBytes];
  uint32_t length = 0;
  void Put32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes[length++] = static_cast<uint8_t>(value >> shift);
  }
};

float GuestFloat(uint32_t guestAddr) { return std::bit_cast<float>(Memory::Read32(guestAddr)); }

// Writes position, colour, then coordinates, the order in which GX reads a vertex's attributes.
// Each coordinate set takes 32 bytes, 8 per corner, so set 1 of the corner at offset 24 is read
// from texCoords + 56.
void AppendLytQuadVertex(QuadBuffer& buffer, float x, float y, uint32_t texCoords, int coordCount,
                         uint32_t cornerOffset, const uint32_t* colors, int colorIndex) {
  buffer.Put32(std::bit_cast<uint32_t>(x));
  buffer.Put32(std::bit_cast<uint32_t>(y));
  if (colors != nullptr) buffer.Put32(colors[colorIndex]);
  for (int i = 0; i < coordCount; ++i) {
    const uint32_t at = texCoords + cornerOffset + 32 * static_cast<uint32_t>(i);
    buffer.Put32(Memory::Read32(at));
    buffer.Put32(Memory::Read32(at + 4));
  }
}

// Whether vertex format 0 is exactly the quad's layout, so its vertices can go out as one raw draw.
bool QuadMatchesFormatZero(int coordCount, bool colored) {
  const GxBridge::HleGxState& s = g_hleGxState;
  const VtxAttrFmt* f = s.vtxAttrFmt[0];
  for (uint32_t a = 0; a <= 8; ++a) {
    if (s.vtxDesc[a] != 0) return false;
  }
  // Input type 1 is direct data, and count 0 with type 4 is an XY pair of floats. The fractional
  // shift goes unchecked because it has no effect on floats.
  if (s.vtxDesc[9] != 1 || f[9].cnt != 0 || f[9].type != 4) return false;
  if (s.vtxDesc[10] != 0 || s.vtxDesc[12] != 0) return false;
  // Colour 0 must be direct RGBA8 when colours are passed and absent otherwise, as one extra or
  // missing attribute would shift the bytes that follow it.
  if (colored ? (s.vtxDesc[11] != 1 || f[11].cnt != 1 || f[11].type != 5) : s.vtxDesc[11] != 0) return false;
  for (int i = 0; i < 8; ++i) {
    const uint32_t a = GxBridge::attr::kTexCoord0 + static_cast<uint32_t>(i);
    if (i < coordCount ? (s.vtxDesc[a] != 1 || f[a].cnt != 1 || f[a].type != 4) : s.vtxDesc[a] != 0) return false;
  }
  return true;
}

void PrepareQuadDraw() {
  EnsureTesseraFrameActive();
  GxBridge::ApplyTesseraVtxDesc();
  GxBridge::ApplyTesseraVtxAttrFmt(0);
  // The default (compare function 7, always pass) goes out only while the flag is clear, so an
  // alpha compare already marked valid is not overwritten.
  if (!g_alphaCompareValid) {
    g_alphaCompareValid = true;
    GxBridge::Gx().setAlphaCompare(7, 0, 0, 7, 0);
  }
}

void ReadColors(uint32_t colors, uint32_t alpha, uint32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = ReadModulatedLytColor(colors, i, alpha);
}

struct Layout {
  uint32_t desc[4];         // position, normal, colour 0, texture 0
  VtxAttrFmt formats[4];    // the same attributes in vertex format 0
  GxBridge::ArrayBinding arrays[4];
};

constexpr VtxAttrFmt kNone{0, 0, 0};
// The S16 positions and normals carry 14 fractional bits, so a stored 0x4000 reads as 16384 /
// 16384 = 1.0.
constexpr VtxAttrFmt kXyzS16{1, 3, 14};
constexpr VtxAttrFmt kXyS16{0, 3, 14};
constexpr VtxAttrFmt kNrmS16{0, 3, 14};
constexpr VtxAttrFmt kXyzF32{1, 4, 0};
constexpr VtxAttrFmt kNrmF32{0, 4, 0};
constexpr VtxAttrFmt kRgba8{1, 5, 0};
constexpr VtxAttrFmt kStF32{1, 4, 0};
constexpr VtxAttrFmt kXyU8{0, 0, 0};
constexpr VtxAttrFmt kStU8{1, 0, 0};

// The engine's fourteen layouts; arrays are the engine's own vertex tables.
constexpr Layout kLayouts[14] = {
    {{2, 2, 0, 0}, {kXyzS16, kNrmS16, kNone, kNone}, {{0x80662920, 6}, {0x80662960, 6}, {}, {}}},
    {{1, 0, 0, 0}, {kXyzF32, kNone, kNone, kNone}, {}},
    {{1, 1, 0, 0}, {kXyzF32, kNrmF32, kNone, kNone}, {}},
    {{1, 1, 0, 0}, {kXyzF32, kNrmF32, kNone, kNone}, {}},
    {{1, 1, 0, 0}, {kXyzF32, kNrmF32, kNone, kNone}, {}},
    {{1, 1, 0, 0}, {kXyzF32, kNrmF32, kNone, kNone}, {}},
    {{1, 1, 1, 0}, {kXyzF32, kNrmF32, kRgba8, kNone}, {}},
    {{2, 2, 0, 1}, {kXyS16, kNrmS16, kNone, kStF32}, {{0x806629A0, 4}, {0x806F8220, 6}, {}, {}}},
    {{2, 2, 0, 0}, {kXyS16, kNrmS16, kNone, kNone}, {{0x806629A0, 4}, {0x806F8220, 6}, {}, {}}},
    {{2, 2, 0, 1}, {kXyzS16, kNrmS16, kNone, kStF32}, {{0x806629C0, 6}, {0x806F8260, 6}, {}, {}}},
    {{2, 0, 0, 2}, {kXyU8, kNone, kNone, kStU8}, {{0x806F8280, 2}, {}, {}, {0x806F82A0, 2}}},
    {{2, 0, 0, 2}, {kXyU8, kNone, kNone, kStU8}, {{0x806F82A0, 2}, {}, {}, {0x806F82A0, 2}}},
    {{2, 0, 0, 0}, {kXyU8, kNone, kNone, kNone}, {{0x806F8280, 2}, {}, {}, {}}},
    {{2, 0, 0, 0}, {kXyU8, kNone, kNone, kNone}, {{0x806F82A0, 2}, {}, {}, {}}},
};
// Must keep the column order of Layout, since the layout setter pairs the two by index.
constexpr uint32_t kLayoutAttrs[4] = {GxBridge::attr::kPosition, GxBridge::attr::kNormal, GxBridge::attr::kColor0,
                                      GxBridge::attr::kTexCoord0};
}  // namespace

uint32_t ReadModulatedLytColor(uint32_t colors, int corner, uint32_t alpha) {
  const uint32_t at = colors + 4 * static_cast<uint32_t>(corner);
  const uint32_t r = Memory::Read8(at), g = Memory::Read8(at + 1), b = Memory::Read8(at + 2);
  uint32_t a = Memory::Read8(at + 3);
  // Only the low byte of alpha counts, and the division below truncates: alpha 128 with a stored
  // 200 gives 25600 / 255 = 100.
  alpha &= 0xFF;
  if (alpha != 255) a = alpha * a / 255;
  return (r << 24) | (g << 16) | (b << 8) | a;
}

void EmitLytDrawQuad(uint32_t basePoint, uint32_t size, int coordCount, uint32_t texCoords, const uint32_t* colors) {
  if (coordCount < 0 || coordCount > kMaxCoordSets) return;
  const float x0 = GuestFloat(basePoint), y0 = GuestFloat(basePoint + 4);
  // y grows upwards here, so the height is subtracted to reach the bottom edge.
  const float x1 = x0 + GuestFloat(size), y1 = y0 - GuestFloat(size + 4);
  QuadBuffer buffer;
  const bool raw = QuadMatchesFormatZero(coordCount, colors != nullptr);
  if (!raw) {
    buffer.bytes[0] = kQuads;
    buffer.bytes[1] = 0x00;
    buffer.bytes[2] = 0x04;
    buffer.length = kQuadHeader;
  }
  AppendLytQuadVertex(buffer, x0, y0, texCoords, coordCount, 0, colors, 0);
  AppendLytQuadVertex(buffer, x1, y0, texCoords, coordCount, 8, colors, 1);
  // Corner 3 goes before corner 2 so that the vertices run round the outline; in storage order 0,
  // 1, 2, 3 the edges would cross.
  AppendLytQuadVertex(buffer, x1, y1, texCoords, coordCount, 24, colors, 3);
  AppendLytQuadVertex(buffer, x0, y1, texCoords, coordCount, 16, colors, 2);
  PrepareQuadDraw();
  if (raw && GxBridge::Gx().submitRawDraw(kQuads, 0, buffer.bytes, 4, buffer.length)) {
    g_tesseraFrameHadWork = true;
    GxBridge::ForgetAppliedVtxLayout();
    return;
  }
  // Source and destination overlap by all but 3 bytes, hence memmove. A coloured quad with one
  // coordinate set grows from 80 to 83 bytes, and the buffer size already includes the header.
  if (raw) {
    // Refused: the same vertices as a one-draw list behind its header.
    std::memmove(buffer.bytes + kQuadHeader, buffer.bytes, buffer.length);
    buffer.bytes[0] = kQuads;
    buffer.bytes[1] = 0x00;
    buffer.bytes[2] = 0x04;
    buffer.length += kQuadHeader;
  }
  GxBridge::Gx().callDisplayList(buffer.bytes, buffer.length);
  g_tesseraFrameHadWork = true;
  GxBridge::ForgetAppliedVtxLayout();
}

extern "C" void nw4r__lyt__detail__DrawQuad_801a2e60(CpuContext* ctx) {
  uint32_t colors[4];
  const bool colored = ctx->r[7] != 0;
  if (colored) ReadColors(ctx->r[7], 255, colors);
  EmitLytDrawQuad(ctx->r[3], ctx->r[4], static_cast<int>(ctx->r[5]), ctx->r[6], colored ? colors : nullptr);
}

extern "C" void nw4r__lyt__detail__DrawQuad_801a33c0(CpuContext* ctx) {
  uint32_t colors[4];
  const bool colored = ctx->r[7] != 0;
  if (colored) ReadColors(ctx->r[7], ctx->r[8], colors);
  EmitLytDrawQuad(ctx->r[3], ctx->r[4], static_cast<int>(ctx->r[5]), ctx->r[6], colored ? colors : nullptr);
}

extern "C" void EGG__DrawGX__SetVtxState_HLE(uint32_t type) {
  GX__ClearVtxDesc_800341f0();
  if (type > 13) return;
  const Layout& layout = kLayouts[type];
  for (int i = 0; i < 4; ++i) {
    const uint32_t a = kLayoutAttrs[i];
    if (layout.desc[i] != 0) {
      const VtxAttrFmt& f = layout.formats[i];
      GX__SetVtxDesc_80033940(a, layout.desc[i]);
      GX__SetVtxAttrFmt_80034230(0, a, f.cnt, f.type, f.frac);
    }
    // Base 0 marks a column without an array, and the binding already in the state is then kept.
    if (layout.arrays[i].base != 0) g_hleGxState.arrays[a] = layout.arrays[i];
  }
}
