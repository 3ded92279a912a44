// Transform, viewport and scissor overrides.
#include "hle/gx/gx_transform_overrides.h"

#include <bit>
#include <cstring>
#include <exception>

#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/gx/hle_gx_state.h"
#include "hle/vi/aspect_policy.h"
#include "hle/vi/display_frames.h"
#include "memory/access_violation.h"
#include "memory/memory.h"
#include "tessera/entry/gx.h"

namespace {
// Forwards the game's transform, viewport and scissor calls to the graphics layer, converting
// matrices from big-endian guest floats on the way. The viewport and projection setters also keep
// a host copy, and the getters answer from those copies rather than from the layer. A matrix that
// cannot be read drops the call, leaving the layer and the saved copy as they were. Indexed matrix
// loads find their address in g_hleGxState.arrays, so the array must be bound first. Depth scale
// and scissor calls also update register images in the guest GX data block.
float g_viewportState[6] = {};
// Element 0 is 1 for orthographic and 0 for perspective; the other six are the matrix entries that
// vary within that type.
float g_projectionVector[7] = {};
// Starts at -1 so that a query in frame 0 already counts as a new frame.
int32_t g_lastBypassFrame = -1;

// `count` big-endian floats of one guest range into `out`; false (logged) when the range is not readable.
bool ReadFloats(uint32_t guestAddr, uint32_t count, float* out) {
  // The whole range is checked once, so a failure leaves `out` untouched.
  const uint8_t* host = GxBridge::GuestPointer(guestAddr, 4ull * count);
  if (host == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, host + 4 * i, 4);
    // Guest bytes 3F 80 00 00 load as 0x0000803F on a little-endian host; the swap gives
    // 0x3F800000, which is 1.0f.
    out[i] = std::bit_cast<float>(__builtin_bswap32(word));
  }
  return true;
}

// The element of an indexed matrix array (21 position, 22 normal), 0 when there is none.
uint32_t IndexedMatrix(uint32_t attribute, uint32_t index) {
  const GxBridge::ArrayBinding& array = g_hleGxState.arrays[attribute];
  if (array.base == 0 || array.stride == 0) return 0;
  // With base 0x80001000, stride 48 and index 2 this is 0x80001060.
  return array.base + index * array.stride;
}


void SetProjectionVector(const float m[4][4], bool orthographic) {
  g_projectionVector[0] = orthographic ? 1.0f : 0.0f;
  g_projectionVector[1] = m[0][0];
  // An orthographic offset sits in the translation column, a perspective one in the column
  // multiplied by z. GX__SetProjectionv_80039A50 unpacks by the same rule.
  g_projectionVector[2] = orthographic ? m[0][3] : m[0][2];
  g_projectionVector[3] = m[1][1];
  g_projectionVector[4] = orthographic ? m[1][3] : m[1][2];
  g_projectionVector[5] = m[2][2];
  g_projectionVector[6] = m[2][3];
}

// Fields 0-10 and 12-22 of a scissor register image; bits 11 and 23-31 kept.
void SetScissorImage(uint32_t guestAddr, uint32_t low, uint32_t high) {
  const uint32_t kept = Memory::Read32(guestAddr) & ~((0x7FFu) | (0x7FFu << 12));
  Memory::Write32(guestAddr, kept | (low & 0x7FF) | ((high & 0x7FF) << 12));
}
}  // namespace

void WriteGuestFloat(uint32_t guestAddr, float value, const char* label) {
  if (guestAddr == 0) return;
  try {
    Memory::WriteFloat32(guestAddr, value);
  } catch (const Memory::AccessViolation& error) {
    static GxBridge::CappedWarning warning{"GX float writes that fault"};
    GxBridge::WarnMemoryError(warning, label != nullptr ? label : "GX write", error);
  }
}

extern "C" void GX__SetViewport_80039db0(float left, float top, float width, float height, float nearZ,
                                         float farZ) {
  const float v[6] = {left, top, width, height, nearZ, farZ};
  std::memcpy(g_viewportState, v, sizeof v);
  GXSetViewport(left, top, width, height, nearZ, farZ);
}

extern "C" void GX__SetViewportJitter_80039D70(float left, float top, float width, float height, float nearZ,
                                               float farZ, uint32_t field) {
  const float v[6] = {left, top, width, height, nearZ, farZ};
  // The field is not saved, so GX__GetViewportv_80039de0 returns the viewport as the game passed
  // it.
  std::memcpy(g_viewportState, v, sizeof v);
  GXSetViewportJitter(left, top, width, height, nearZ, farZ, field);
}

extern "C" void GX__GetViewportv_80039de0(uint32_t destination) {
  // Runs at most once per frame count, and before the null test, so a query without a destination
  // triggers it too.
  if (g_gxFrameCount != g_lastBypassFrame) {
    g_lastBypassFrame = g_gxFrameCount;
    AssertQzrOffscreenScreenBypass();
  }
  if (destination == 0) return;
  for (uint32_t i = 0; i < 6; ++i) WriteGuestFloat(destination + 4 * i, g_viewportState[i], "GX write");
}

extern "C" void GX__SetProjection_800399e0(uint32_t matrix, uint32_t type) {
  float m[4][4];
  if (!ReadFloats(matrix, 16, &m[0][0])) return;
  GXSetProjection(m, type);
  SetProjectionVector(m, type != 0);
}

extern "C" void GX__SetProjectionv_80039A50(uint32_t vector) {
  float v[7];
  if (!ReadFloats(vector, 7, v)) return;
  const bool orthographic = v[0] != 0.0f;
  // The vector supplies only part of the matrix; the remaining entries must be zero.
  float m[4][4] = {};
  m[0][0] = v[1];
  m[1][1] = v[3];
  m[2][2] = v[5];
  m[2][3] = v[6];
  if (orthographic) {
    m[0][3] = v[2];
    m[1][3] = v[4];
    m[3][3] = 1.0f;
  } else {
    m[0][2] = v[2];
    m[1][2] = v[4];
    // This row makes w equal to -z for the perspective divide; the orthographic branch keeps w at
    // 1.
    m[3][2] = -1.0f;
  }
  GXSetProjection(m, orthographic ? 1 : 0);
  std::memcpy(g_projectionVector, v, sizeof v);
}

extern "C" void GX__GetProjectionv_80039aa0(uint32_t destination) {
  if (destination == 0) return;
  // One try block covers the loop: the first fault ends the copy, and floats already written stay.
  try {
    for (uint32_t i = 0; i < 7; ++i) Memory::WriteFloat32(destination + 4 * i, g_projectionVector[i]);
  } catch (const Memory::AccessViolation& error) {
    static GxBridge::CappedWarning warning{"GXGetProjectionv writes that fault"};
    GxBridge::WarnMemoryError(warning, "GX write", error);
  }
}

extern "C" void GX__LoadPosMtxImm_80039ae0(uint32_t matrix, uint32_t id) {
  float m[3][4];
  if (ReadFloats(matrix, 12, &m[0][0])) GXLoadPosMtxImm(m, id);
}

extern "C" void GX__LoadPosMtxIndx_80039b30(uint32_t index, uint32_t id) {
  if (const uint32_t matrix = IndexedMatrix(21, index); matrix != 0) GX__LoadPosMtxImm_80039ae0(matrix, id);
}

extern "C" void GX__LoadNrmMtxImm_80039B60(uint32_t matrix, uint32_t id) {
  float m[3][4];
  if (ReadFloats(matrix, 12, &m[0][0])) GXLoadNrmMtxImm(m, id);
}

extern "C" void GX__LoadNrmMtxIndx3x3_80039bc0(uint32_t index, uint32_t id) {
  const uint32_t matrix = IndexedMatrix(22, index);
  float n[9];
  if (matrix == 0 || !ReadFloats(matrix, 9, n)) return;
  // The array holds packed 3x3 matrices of nine floats, while the layer takes 3x4, so each row
  // gets a zero fourth column.
  const float m[3][4] = {{n[0], n[1], n[2], 0}, {n[3], n[4], n[5], 0}, {n[6], n[7], n[8], 0}};
  GXLoadNrmMtxImm(m, id);
}

extern "C" void GX__LoadTexMtxImm_80039C20(uint32_t matrix, uint32_t id, uint32_t type) {
  if (matrix == 0) return;
  float m[3][4] = {};
  // Types other than 0 supply two rows of four; the third row stays zero from the initialiser.
  if (ReadFloats(matrix, type == 0 ? 12 : 8, &m[0][0])) GXLoadTexMtxImm(m, id, type);
}

extern "C" void GX__SetCurrentMtx_80039C00(uint32_t id) { GXSetCurrentMtx(id); }

extern "C" void GX__SetZScaleOffset_80039E00(float scale, float offset) {
  GXSetZScaleOffset(scale, offset);
  GxData::UpdateBlock([=](uint32_t block) {
    Memory::WriteFloat32(block + 0x55C, offset * 16777215.0f);
    // Both values are scaled to the 24-bit depth range: a scale of 1 stores 16777216 and an offset
    // of 0.5 stores 8388607.5.
    Memory::WriteFloat32(block + 0x560, 1.0f + scale * 16777215.0f);
    Memory::Write32(block + GxData::kDirtyState, Memory::Read32(block + GxData::kDirtyState) | 0x10000000);
  });
}

extern "C" void GX__SetScissor_80039E30(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  GxData::UpdateBlock([=](uint32_t block) {
    SetScissorImage(block + 0x148, top + 342, left + 342);
    // Edges are biased by 342 and the far edge is inclusive, hence 341. A 640x480 box at the
    // origin stores 342 and 342 above, then 821 (vertical, low field) and 981 (horizontal, high
    // field) here.
    SetScissorImage(block + 0x14C, top + height + 341, left + width + 341);
    Memory::Write16(block + GxData::kSyncField, 0);
  });
  GXSetScissor(left, top, width, height);
}

extern "C" void GX__SetScissorBoxOffset_80039ef0(int32_t x, int32_t y) {
  GXSetScissorBoxOffset(x, y);
  GxData::ClearSyncField();
}
