#include "tessera/commands/logical_view_decode.h"

#include <gtest/gtest.h>

namespace tessera::gx::fifo {
namespace {
TEST(LogicalViewDecode, ViewportOfTheFullScreen) {
  // GXSetViewport(0, 0, 640, 480, 0, 1): scale 320, -240, 16777215; offset 660, 580, 16777215.
  const float xf[6] = {320.0f, -240.0f, 16777215.0f, 660.0f, 580.0f, 16777215.0f};
  const webgpu::Viewport viewport = logical_viewport_from_xf(xf);
  EXPECT_EQ(viewport, (webgpu::Viewport{0, 0, 640, 480, 0, 16777215.0f / 16777216.0f}));
}

TEST(LogicalViewDecode, ViewportWithAnOffsetAndDepthRange) {
  // GXSetViewport(10, 20, 300, 200, 0.25, 0.75): scale z = 0.5 x 16777215, offset z = 0.75 x 16777215.
  const float xf[6] = {150.0f, -100.0f, 8388607.5f, 500.0f, 460.0f, 12582911.25f};
  const webgpu::Viewport viewport = logical_viewport_from_xf(xf);
  EXPECT_FLOAT_EQ(viewport.left, 10);
  EXPECT_FLOAT_EQ(viewport.top, 20);
  EXPECT_FLOAT_EQ(viewport.width, 300);
  EXPECT_FLOAT_EQ(viewport.height, 200);
  EXPECT_FLOAT_EQ(viewport.znear, 0.25f);
  EXPECT_FLOAT_EQ(viewport.zfar, 0.75f);
}

TEST(LogicalViewDecode, ScissorCorners) {
  struct Case {
    uint32_t topLeft, bottomRight;
    int32_t x, y, width, height;
  };
  const Case cases[] = {
      // GXSetScissor(0, 0, 640, 480): corners (342, 342) and (981, 821).
      {342u << 12 | 342, 981u << 12 | 821, 0, 0, 640, 480},
      {352u << 12 | 362, 352u << 12 | 362, 10, 20, 1, 1},
      // Bottom-right left of or above top-left: nothing is inside.
      {400u << 12 | 400, 300u << 12 | 300, 58, 58, 0, 0},
      // The register number in the top byte is not part of a corner.
      {0x20000000u | 342u << 12 | 342, 0x21000000u | 343u << 12 | 343, 0, 0, 2, 2},
  };
  for (const Case& c : cases) {
    const gfx::ClipRect rect = logical_scissor_from_bp(c.topLeft, c.bottomRight);
    EXPECT_EQ(rect.x, c.x) << std::hex << c.topLeft;
    EXPECT_EQ(rect.y, c.y) << std::hex << c.topLeft;
    EXPECT_EQ(rect.width, c.width) << std::hex << c.topLeft;
    EXPECT_EQ(rect.height, c.height) << std::hex << c.topLeft;
  }
}
}  // namespace
}  // namespace tessera::gx::fifo
