// Depth peek: the mapping of logical pixels onto the depth texture, the latest snapshot's bounds, and snapshots
// of a rendered frame with their rate limit on the running device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gpu_readback.h"
#include "renderer_session.h"
#include "tessera/copies/depth_peek.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gfx::depth_peek {
namespace {
TEST(DepthPeekMappingTest, ThePolicyDecidesScaleAndOffset) {
  struct Case {
    FrameMapping mapping;
    uint32_t width, height;
    float scale[2], offset[2];
  };
  const Case cases[] = {
      {{640, 528, 0}, 1920, 1584, {3, 3}, {0, 0}},
      {{640, 528, 2}, 1920, 1584, {1, 1}, {0, 0}},
      {{640, 528, 0}, 2000, 1584, {3, 3}, {40, 0}},  // wider than the logical aspect: centred
      {{640, 528, 1}, 1280, 528, {2, 1}, {0, 0}},
      {{640, 528, 3}, 1280, 1056, {2, 2}, {0, 0}},
  };
  for (const Case& c : cases) {
    const ShaderParams params = shader_params(c.mapping, c.width, c.height);
    EXPECT_EQ(params.dstSize[0], 640u);
    EXPECT_EQ(params.srcSize[0], c.width);
    for (int i = 0; i < 2; ++i) {
      EXPECT_FLOAT_EQ(params.scale[i], c.scale[i]) << c.mapping.viewportPolicy << " " << c.width;
      EXPECT_FLOAT_EQ(params.offset[i], c.offset[i]) << c.mapping.viewportPolicy << " " << c.width;
    }
  }
}

TEST(DepthPeekMappingTest, ReadsStayInsideTheLatestSnapshot) {
  testing::reset();
  uint32_t z = 7;
  EXPECT_FALSE(read_latest(0, 0, z));
  std::vector<uint32_t> values(640 * 528, 0);
  values.back() = 0xAB123456;
  testing::set_latest(640, 528, std::move(values));
  EXPECT_TRUE(read_latest(639, 527, z));
  EXPECT_EQ(z, 0x123456u);
  z = 7;
  EXPECT_FALSE(read_latest(640, 0, z));
  EXPECT_FALSE(read_latest(0, 528, z));
  EXPECT_EQ(z, 7u);
  testing::reset();
}

// The clear Z the cases set is put back, so that the frames of later tests clear as they expect.
class DepthPeekTest : public tessera::testing::RendererSession {
 protected:
  void SetUp() override {
    tessera::testing::RendererSession::SetUp();
    if (IsSkipped()) return;
    testing::reset();
    ASSERT_TRUE(tessera_begin_frame());
  }
  void TearDown() override { gx::g_gxState.clearDepth = savedClearDepth_; }
  const uint32_t savedClearDepth_ = gx::g_gxState.clearDepth;
  // Ends the open frame and opens the next, cleared to the GX depth `clearZ`.
  static void NextFrame(uint32_t clearZ) {
    tessera_end_frame();
    gx::g_gxState.clearDepth = clearZ;
    ASSERT_TRUE(tessera_begin_frame());
    ASSERT_TRUE(tessera_wait_for_frame_worker());
  }
};

TEST_F(DepthPeekTest, ThePipelineBuildsAgainWithoutErrors) {
  tessera::testing::ExpectNoValidationError([] { initialize(); });
}

TEST_F(DepthPeekTest, ASnapshotReadsTheFramesGxDepth) {
  struct Case {
    uint32_t clearZ;
    uint32_t expected;
  };
  // The cleared depth 1 - z / 2^24 reads back as the same 24-bit Z: 0x400000 gives depth 0.75.
  for (const Case& c : {Case{0x400000, 0x400000}, Case{0, 0}}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    NextFrame(c.clearZ);
    request_snapshot();
    NextFrame(c.clearZ);
    uint32_t z = 0xFFFFFFFF;
    ASSERT_TRUE(tessera::testing::PollUntil([&] { return read_latest(320, 264, z) && z == c.expected; }))
        << std::hex << c.clearZ << " read " << z;
    EXPECT_TRUE(read_latest(639, 527, z));
    EXPECT_EQ(z, c.expected);
  }
}

TEST_F(DepthPeekTest, SnapshotsAreRateLimitedToOnePer33Milliseconds) {
  request_snapshot();
  // The first snapshot is taken after this instant, so the time since it is at most the time since this.
  const auto firstFrameStart = std::chrono::steady_clock::now();
  NextFrame(0);
  EXPECT_FALSE(testing::snapshot_requested());
  request_snapshot();
  NextFrame(0);
  // Stays pending while the interval runs (both frames took less than 33 ms), then the first frame after takes it.
  if (std::chrono::steady_clock::now() - firstFrameStart < std::chrono::milliseconds(30)) {
    EXPECT_TRUE(testing::snapshot_requested());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  NextFrame(0);
  EXPECT_FALSE(testing::snapshot_requested());
}
}  // namespace
}  // namespace tessera::gfx::depth_peek
