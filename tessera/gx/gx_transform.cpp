// Transform, projection and viewport setters.
#include "tessera/gx/gx_transform.h"

#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"

using namespace tessera::gx;

namespace {
// Turns the matrix, projection and viewport calls into XF register writes. Projection and viewport
// values are stored in the shadow first and sent from there or alongside it, so the getters can
// return them without reading anything back; loaded matrices are only sent. Depths are multiplied
// by 16777215, the largest 24-bit value, on their way out. GXProject stands apart: it does the
// same kind of mapping on the CPU, from its arguments alone.
constexpr float kDepthRange = 16777215.0f;

// The header announces seven words, so the six parameters and then the type must follow it without
// a gap. The type goes out as an integer, not as a float.
void send_projection() {
  write_xf_header(0x1020, 7);
  for (float p : __gx->projection.params) fifo::put_f32(p);
  fifo::put_u32(__gx->projection.type);
}
}  // namespace

void GXSetProjection(const float m[4][4], uint32_t type) {
  // An orthographic matrix (type 1) has its x and y offsets in the fourth column, a perspective
  // one in the third, where they scale with z.
  const int column = type == 1 ? 3 : 2;
  auto& shadow = __gx->projection;
  shadow.type = type;
  shadow.params[0] = m[0][0];
  shadow.params[1] = m[0][column];
  shadow.params[2] = m[1][1];
  shadow.params[3] = m[1][column];
  shadow.params[4] = m[2][2];
  shadow.params[5] = m[2][3];
  send_projection();
}

void GXSetProjectionv(const float v[7]) {
  // Any nonzero first element becomes type 1, so 2.0 stored here reads back as 1.0.
  __gx->projection.type = v[0] != 0 ? 1 : 0;
  for (int i = 0; i < 6; ++i) __gx->projection.params[i] = v[i + 1];
  send_projection();
}

void GXGetProjectionv(float v[7]) {
  v[0] = __gx->projection.type != 0 ? 1.0f : 0.0f;
  for (int i = 0; i < 6; ++i) v[i + 1] = __gx->projection.params[i];
}

void GXLoadPosMtxImm(const float m[3][4], uint32_t id) {
  // An id step is one row of four floats: id 3 starts at address 12, just after the twelve floats
  // of id 0.
  write_xf_floats(static_cast<uint16_t>(4 * id), &m[0][0], 12);
}

void GXLoadNrmMtxImm(const float m[3][4], uint32_t id) {
  // Rows take three words here, so id 3 starts at 0x409. The fourth column is skipped, which is
  // why the floats are put one by one instead of as a block.
  write_xf_header(static_cast<uint16_t>(0x400 + 3 * id), 9);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) fifo::put_f32(m[row][column]);
  }
}

void GXLoadTexMtxImm(const float m[3][4], uint32_t id, uint32_t type) {
  // Post-transform ids continue the numbering but not the addresses: id 64 gives 256 + 0x400 =
  // 0x500.
  const uint32_t address = id < 64 ? 4 * id : 4 * id + 0x400;
  write_xf_floats(static_cast<uint16_t>(address), &m[0][0], type == 1 ? 8 : 12);
}

void GXSetCurrentMtx(uint32_t id) {
  __gx->matIdxA = set_bits(__gx->matIdxA, 0, 6, id);
  __GXSetMatrixIndex(0);
}

void GXSetViewport(float left, float top, float width, float height, float nearZ, float farZ) {
  GXSetViewportJitter(left, top, width, height, nearZ, farZ, 1);
}

void GXSetViewportJitter(float left, float top, float width, float height, float nearZ, float farZ,
                         uint32_t field) {
  // The shift comes before the store, so a top of 0 with field 0 reads back as -0.5.
  if (field == 0) top -= 0.5f;
  const float values[6] = {left, top, width, height, nearZ, farZ};
  for (int i = 0; i < 6; ++i) __gx->viewport[i] = values[i];
  // Half sizes, then centres: 640x480 at the origin gives 320, -240, 660 and 580 for x and y. The
  // height is negated because window y grows downwards.
  const float words[6] = {width / 2,
                          -height / 2,
                          farZ * kDepthRange - nearZ * kDepthRange,
                          left + 340 + width / 2,
                          top + 340 + height / 2,
                          farZ * kDepthRange};
  write_xf_floats(0x101A, words, 6);
}

void GXGetViewportv(float v[6]) {
  for (int i = 0; i < 6; ++i) v[i] = __gx->viewport[i];
}

void GXSetZScaleOffset(float scale, float offset) {
  g_gxState.zScale = scale;
  g_gxState.zOffset = offset;
  write_xf_float(0x101C, offset * kDepthRange);
  write_xf_float(0x101F, scale * kDepthRange + 1.0f);
}

void GXProject(float x, float y, float z, const float m[3][4], const float proj[7], const float viewport[6],
               float* sx, float* sy, float* sz) {
  const float ex = m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3];
  const float ey = m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3];
  const float ez = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
  float xc, yc, zc, w;
  if (proj[0] == 0) {
    xc = proj[1] * ex + proj[2] * ez;
    yc = proj[3] * ey + proj[4] * ez;
    zc = proj[5] * ez + proj[6];
    // Visible points have a negative ez, so this w is positive. A point with ez 0 divides by zero
    // and yields no usable coordinates.
    w = -1 / ez;
  } else {
    xc = proj[1] * ex + proj[2];
    yc = proj[3] * ey + proj[4];
    zc = proj[5] * ez + proj[6];
    w = 1;
  }
  *sx = viewport[0] + viewport[2] * (0.5f + 0.5f * xc * w);
  *sy = viewport[1] + viewport[3] * (0.5f - 0.5f * yc * w);
  *sz = viewport[5] + (viewport[5] - viewport[4]) * zc * w;
}
