/*
 * Sends a small draw through the GX calls into the command buffer, decodes that buffer and
 * compares the result with what was written. The decoder hands the draw to a callback, which
 * stores it in a static list for the checks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gx_bytes.h"
#include "tessera/commands/command_processor.h"
#include "tessera/gx/gx_immediate.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_vertex_desc.h"

namespace tessera::gx {
namespace {
std::vector<fifo::DrawCommand>& Draws() {
  static std::vector<fifo::DrawCommand> draws;
  return draws;
}
void Capture(const fifo::DrawCommand& draw) { Draws().push_back(draw); }

// What the immediate-mode writers produce is what the command processor reads back.
TEST(GxApiDecode, ImmediateVerticesMatchTheDecodedLayout) {
  // The state and the list outlive a test, so both start out empty here.
  g_gxState = GXState();
  Draws().clear();
  GXInit(nullptr, 0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetVtxAttrFmt(2, GX_VA_POS, GX_POS_XYZ, GX_S16, 0);
  GXSetVtxAttrFmt(2, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  GXSetVtxAttrFmt(2, GX_VA_TEX0, GX_POS_XYZ, GX_F32, 0);
  GXBegin(0x98, 2, 4);
  for (int16_t i = 0; i < 4; ++i) {
    GXPosition3s16(i, static_cast<int16_t>(-i), 7);
    GXColor4u8(1, 2, 3, 4);
    GXTexCoord2f32(0.5f, 1.5f);
  }
  const uint32_t size = fifo::get_buffer_size();
  // Equality with the size means that decoding consumed the whole buffer.
  EXPECT_EQ(fifo::decode(fifo::get_buffer_data(), size, true, &Capture), size);
  ASSERT_EQ(Draws().size(), 1u);
  const fifo::DrawCommand& draw = Draws()[0];
  EXPECT_EQ(draw.primitive, 0x98);
  EXPECT_EQ(draw.format, 2);
  EXPECT_EQ(draw.vertexCount, 4);
  // Three s16 take 6 bytes, RGBA8 4 and two floats 8: 18 per vertex.
  EXPECT_EQ(draw.vertexSize, 6u + 4 + 8);
  EXPECT_EQ(g_gxState.vtxDesc[GX_VA_POS], 1u);
  EXPECT_EQ(g_gxState.vtxFormats[2][GX_VA_TEX0].compType, uint32_t{GX_F32});
  const uint8_t* last = draw.vertices + 3 * draw.vertexSize;
  // The last vertex has i = 3, giving 3, -3 and 7 as big-endian s16.
  EXPECT_EQ(testing::Bytes(last, last + 6), (testing::Bytes{0x00, 0x03, 0xFF, 0xFD, 0x00, 0x07}));
  fifo::clear_buffer();
  GXEnd();
  fifo::init();
  g_gxState = GXState();
}
}  // namespace
}  // namespace tessera::gx
