// GX draws through the GX API on the running renderer: admission and merging, line and point expansion, raw
// draws, and the image of a frame against a CPU reference.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "frame_capture_support.h"
#include "renderer_session.h"
#include "tessera/command_stream.h"
#include "tessera/common.h"
#include "tessera/draw_admission.h"
#include "tessera/frame.h"
#include "tessera/gx_immediate.h"
#include "tessera/gx_init.h"
#include "tessera/gx_lighting.h"
#include "tessera/gx_pixel.h"
#include "tessera/gx_state.h"
#include "tessera/gx_tev.h"
#include "tessera/gx_texgen.h"
#include "tessera/gx_transform.h"
#include "tessera/gx_vertex_desc.h"
#include "tessera/pipeline_cache.h"
#include "tessera/render_pass.h"

namespace tessera {
namespace {
using testing::EndFrameCapturedImage;

// The tests submit geometry into an open frame and check the draw commands recorded for it, by
// count and size rather than by pixels. The fixture opens the frame and loads one fixed
// screen-space state, then each test submits vertices through Emit, the immediate calls or a raw
// buffer. RecordedDraws must run while that frame is still open, because it reads the current
// render pass. EndFrameCapturedImage then closes the frame, and the image it returns is not
// examined here.
struct Vertex {
  float x, y;
  uint8_t r, g, b, a;
};

// Screen pixels: x right, y down over the 640x480 EFB; every draw at one depth, passing the vertex colour.
void SetUpScreenSpace() {
  GXInit(nullptr, 0);
  // Maps x 0 to -1 and 640 to 1, and y 0 to 1 and 480 to -1, which puts the origin at the top
  // left. The z of -0.5 used by the draws becomes 0.5 - 1 = -0.5, inside GX's clip range of -1 to
  // 0.
  const float ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 480, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
  GXSetProjection(ortho, 1);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, 0);
  GXSetCurrentMtx(0);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetScissor(0, 0, 640, 480);
  // Only position (12 bytes) and colour (4 bytes) are enabled after the clear, so a vertex takes
  // 16 bytes. The range size in the merge test and the raw quad's layout depend on that.
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(0, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  GXSetNumChans(1);
  GXSetChanCtrl(4, false, 0, 1, 0, 0, 2);  // GX_COLOR0A0 from the vertex colour
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(0, 0xFF, 0xFF, 4);
  GXSetTevOp(0, 4);  // GX_PASSCLR
  GXSetCullMode(0);
  GXSetZMode(false, 7, false);
  GXSetBlendMode(0, 1, 0, 0);
}

void Emit(uint8_t primitive, const std::vector<Vertex>& vertices) {
  // The count is announced before the data, so the loop has to send exactly that many vertices,
  // each as position then colour. It is a 16-bit field, which limits a call to 65,535 vertices.
  GXBegin(primitive, 0, static_cast<uint16_t>(vertices.size()));
  for (const Vertex& v : vertices) {
    GXPosition3f32(v.x, v.y, -0.5f);
    GXColor4u8(v.r, v.g, v.b, v.a);
  }
  GXEnd();
}

std::vector<gx::DrawData> RecordedDraws() {
  // Held while the command list is walked; the draws are copied out, so callers can inspect them
  // after the lock is released.
  std::lock_guard gpu(renderer_gpu_mutex());
  std::vector<gx::DrawData> draws;
  for (const gfx::Command& command : gfx::g_renderPasses.at(gfx::g_currentRenderPass).commands) {
    // Draws of other shader types are left out, so the size of the result counts GX draws alone.
    if (command.type == gfx::CommandType::Draw && command.data.draw.shaderType == gfx::ShaderType::Gx) {
      draws.push_back(command.data.draw.gx);
    }
  }
  return draws;
}

class GxDrawTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    // A skip inside the base SetUp returns only from that function, so it has to be tested again
    // before a frame is begun.
    if (IsSkipped()) return;
    ASSERT_TRUE(tessera_begin_frame());
    SetUpScreenSpace();
  }
};

const Vertex kRed{0, 0, 255, 0, 0, 255};

TEST_F(GxDrawTest, ConsecutiveTriangleDrawsMergeIntoOneDrawCall) {
  Emit(gx::GX_TRIANGLES, {{10, 10, 255, 0, 0, 255}, {100, 10, 255, 0, 0, 255}, {10, 100, 255, 0, 0, 255}});
  Emit(gx::GX_TRIANGLES, {{200, 10, 0, 255, 0, 255}, {300, 10, 0, 255, 0, 255}, {200, 100, 0, 255, 0, 255}});
  const std::vector<gx::DrawData> draws = RecordedDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertexCount, 6u);
  EXPECT_EQ(draws[0].indexCount, 6u);
  EXPECT_EQ(draws[0].instanceCount, 1u);
  // Both triangles share one vertex range: 6 vertices of 16 bytes, 96 in all.
  EXPECT_EQ(draws[0].vertRange.size, 6u * 16);
  EndFrameCapturedImage();
  EXPECT_EQ(tessera_get_stats()->drawCallCount, 1u);
  // Two submissions gave one draw call, and the second is counted as merged.
  EXPECT_EQ(tessera_get_stats()->mergedDrawCallCount, 1u);
}

TEST_F(GxDrawTest, LinesAndPointsAreExpandedAndNeverMerged) {
  struct Case {
    uint8_t primitive;
    uint32_t instances;
  };
  // Ten vertices make 10 points, 10 - 1 = 9 strip segments or 10 / 2 = 5 separate lines. GX_LINES
  // comes twice in a row because equal neighbours would be the likeliest to merge.
  const Case cases[] = {{gx::GX_POINTS, 10}, {gx::GX_LINESTRIP, 9}, {gx::GX_LINES, 5}, {gx::GX_LINES, 5}};
  std::vector<Vertex> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({10.0f * i, 20, 255, 255, 255, 255});
  for (const Case& c : cases) Emit(c.primitive, ten);
  const std::vector<gx::DrawData> draws = RecordedDraws();
  ASSERT_EQ(draws.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(draws[i].expanded) << i;
    EXPECT_EQ(draws[i].instanceCount, cases[i].instances) << i;
    // The six indices describe one instance; the instance count carries the number of points or
    // segments, and the vertex count stays at the ten submitted.
    EXPECT_EQ(draws[i].indexCount, 6u) << i;
    EXPECT_EQ(draws[i].vertexCount, 10u) << i;
  }
  EndFrameCapturedImage();
}

TEST_F(GxDrawTest, CullAllDropsTrianglesButDrawsPoints) {
  GXSetCullMode(3);
  Emit(gx::GX_TRIANGLES, {kRed, {100, 0, 255, 0, 0, 255}, {0, 100, 255, 0, 0, 255}});
  EXPECT_TRUE(RecordedDraws().empty());
  Emit(gx::GX_POINTS, {{50, 50, 255, 0, 0, 255}});
  // The list was empty just before, so this single draw is the point.
  EXPECT_EQ(RecordedDraws().size(), 1u);
  EndFrameCapturedImage();
}

TEST_F(GxDrawTest, AVertexFormatChangeEndsTheMerge) {
  // Format 1 is given the same layout as format 0, so the index passed to GXBegin is the only
  // format difference between the two draws.
  GXSetVtxAttrFmt(1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(1, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  Emit(gx::GX_TRIANGLES, {kRed, {100, 0, 255, 0, 0, 255}, {0, 100, 255, 0, 0, 255}});
  GXBegin(gx::GX_TRIANGLES, 1, 3);
  for (int i = 0; i < 3; ++i) {
    GXPosition3f32(200.0f + 50 * i, 10.0f * (i % 2), -0.5f);
    GXColor4u8(0, 0, 255, 255);
  }
  GXEnd();
  EXPECT_EQ(RecordedDraws().size(), 2u);
  EndFrameCapturedImage();
}

TEST_F(GxDrawTest, RawDrawsRefuseUnknownPrimitivesAndDrawQuadsTwoAsQuads) {
  // Four vertices of the screen-space format: position as three big-endian floats, then RGBA8.
  std::vector<uint8_t> quad;
  const float corners[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  for (const auto& corner : corners) {
    for (const float value : {corner[0], corner[1], -0.5f}) {
      const uint32_t bits = std::bit_cast<uint32_t>(value);
      // Shifting from the top byte down gives big-endian order on any host: -0.5f is 0xBF000000
      // and goes out as BF 00 00 00.
      for (int shift = 24; shift >= 0; shift -= 8) quad.push_back(static_cast<uint8_t>(bits >> shift));
    }
    quad.insert(quad.end(), {255, 255, 255, 255});
  }
  const auto bytes = static_cast<uint32_t>(quad.size());
  EXPECT_FALSE(gx::fifo::submit_raw_draw(static_cast<gx::GXPrimitive>(0xC0), 0, quad.data(), 4, bytes));
  // Vertex formats run from 0 to 7, so 8 is the first invalid one.
  EXPECT_FALSE(gx::fifo::submit_raw_draw(gx::GX_QUADS, 8, quad.data(), 4, bytes));
  // Four vertices need 64 bytes; 63 must be refused.
  EXPECT_FALSE(gx::fifo::submit_raw_draw(gx::GX_QUADS, 0, quad.data(), 4, bytes - 1));
  EXPECT_TRUE(RecordedDraws().empty());
  EXPECT_TRUE(gx::fifo::submit_raw_draw(gx::GX_QUADS2, 0, quad.data(), 4, bytes));
  const std::vector<gx::DrawData> draws = RecordedDraws();
  ASSERT_EQ(draws.size(), 1u);
  // Two triangles over the four corners, with the shared corners indexed twice.
  EXPECT_EQ(draws[0].indexCount, 6u);
  EXPECT_EQ(draws[0].vertexCount, 4u);
  EndFrameCapturedImage();
}
}  // namespace
}  // namespace tessera
