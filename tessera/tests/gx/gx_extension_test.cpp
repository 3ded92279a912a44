/*
 * Checks the extension calls through the bytes they queue, which begin with 0x50 and a 16-bit code
 * followed by a big-endian payload, or through the state they set. The safe-area tests replace the
 * global framebuffer size, so the fixture saves it before each test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "gx_bytes.h"
#include "log_capture.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gx/gx_extension.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/viewport_policy.h"

namespace tessera::gx {
namespace {
using testing::Bytes;
using testing::FifoBytes;

class GxExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gxState = GXState();
    fifo::init();
    saved_ = webgpu::g_frameBuffer.size;
  }
  void TearDown() override {
    webgpu::g_frameBuffer.size = saved_;
    fifo::init();
    g_gxState = GXState();
  }
  WGPUExtent3D saved_{};
};

// Builds the expected payload from each float's bit pattern, high byte first, so the comparison is
// exact to the bit.
Bytes Floats(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) testing::AppendBe(out, std::bit_cast<uint32_t>(v), 4);
  return out;
}

TEST_F(GxExtensionTest, SafeAreaCentresAFourThreeAreaInAWideTarget) {
  webgpu::g_frameBuffer.size = {1920, 1080, 1};
  g_gxState.logicalViewport = {0, 0, 640, 528, 0, 1};
  g_gxState.logicalScissor = {0, 0, 640, 528};
  // The target's height is the limit: 1080 x 4/3 = 1440 columns, and the remaining 480 are split
  // into 240 on each side. Viewport and scissor must get the same rectangle, one as floats and the
  // other as integers.
  GXSetViewportScissorRenderSafeArea(4.0f / 3.0f);
  Bytes expected{0x50, 0x00, 0x01};
  const Bytes viewport = Floats({240, 0, 1440, 1080, 0, 1});
  expected.insert(expected.end(), viewport.begin(), viewport.end());
  expected.insert(expected.end(), {0x50, 0x00, 0x02});
  for (uint32_t v : {240u, 0u, 1440u, 1080u}) testing::AppendBe(expected, v, 4);
  EXPECT_EQ(FifoBytes(), expected);
}

TEST_F(GxExtensionTest, SafeAreaNeedsATargetAndAPositiveAspect) {
  webgpu::g_frameBuffer.size = {0, 0, 1};
  GXSetViewportScissorRenderSafeArea(1.5f);
  webgpu::g_frameBuffer.size = {100, 100, 1};
  GXSetViewportScissorRenderSafeArea(-1.0f);
  EXPECT_TRUE(FifoBytes().empty());
}

TEST_F(GxExtensionTest, LongDebugLabelsAreCutWithOneWarning) {
  testing::ScopedLogCapture capture(LOG_WARNING);
  // The label's length travels in 16 bits, so 70000 characters are cut to 65535. The five bytes
  // before them are the lead byte, the code and that length.
  const std::string label(70000, 'x');
  GXPushDebugGroup(label.c_str());
  const Bytes bytes = FifoBytes();
  ASSERT_EQ(bytes.size(), 5u + 65535);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0x50, 0x00, 0x20, 0xFF, 0xFF}));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].message, "Debug marker size over u16 max, truncating");
  fifo::clear_buffer();
  GXInsertDebugMarker("");
  EXPECT_EQ(FifoBytes(), (Bytes{0x50, 0x00, 0x22, 0x00, 0x00}));
}

TEST_F(GxExtensionTest, TheCurrentPolicyDrainsNothingAndSendsNothing) {
  // Leaves three bytes in the buffer as a witness: a drain in the next call would remove them, and
  // a command sent by it would follow them.
  GXPopDebugGroup();
  TesseraSetViewportPolicy(0);
  EXPECT_EQ(FifoBytes(), (Bytes{0x50, 0x00, 0x21}));
}

TEST_F(GxExtensionTest, RenderPixelCopySource) {
  GXSetTexCopySrcRender(1, 2, 3, 4);
  // Nothing is drained before these checks, so the call has to set the state directly.
  EXPECT_TRUE(g_gxState.texCopySrcRenderPixels);
  EXPECT_EQ(g_gxState.texCopySrc.width, 3);
}
}  // namespace
}  // namespace tessera::gx
