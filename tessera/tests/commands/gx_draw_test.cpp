// GX draws through the GX API on the running renderer: admission and merging, line and point expansion, raw
// draws, and the image of a frame against a CPU reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "gx_draw_support.h"
#include "tessera/commands/draw_admission.h"
#include "tessera/commands/gx_bind_groups.h"
#include "tessera/fifo/command_stream.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/render_pass.h"
#include "tessera/frame/staging.h"
#include "tessera/frame/texture.h"
#include "tessera/gx/gx_immediate.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_lighting.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_texgen.h"
#include "tessera/gx/gx_transform.h"
#include "tessera/gx/gx_vertex_desc.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/pipeline_cache/pipeline_cache.h"

namespace tessera {
namespace {
using testing::CapturedImage;
using testing::Emit;
using testing::EndFrameCapturedImage;
using testing::ExpectPixels;
using testing::GxDrawTest;
using testing::Rect;
using testing::Rgb;
using testing::TevRegular;
using testing::Vertex;

// Copies the GX draws out of the current render pass while holding the renderer's mutex, skipping
// commands of other types and shaders. The result is a list of copies, so it can be compared after
// the lock is released. The tests call it before they end the frame, because it looks only at the
// pass still being recorded.
std::vector<gx::DrawData> RecordedDraws() {
  std::lock_guard gpu(renderer_gpu_mutex());
  std::vector<gx::DrawData> draws;
  for (const gfx::Command& command : gfx::g_renderPasses.at(gfx::g_currentRenderPass).commands) {
    if (command.type == gfx::CommandType::Draw && command.data.draw.shaderType == gfx::ShaderType::Gx) {
      draws.push_back(command.data.draw.gx);
    }
  }
  return draws;
}

const Vertex kRed{0, 0, 255, 0, 0, 255};

TEST_F(GxDrawTest, ConsecutiveTriangleDrawsMergeIntoOneDrawCall) {
  Emit(gx::GX_TRIANGLES, {{10, 10, 255, 0, 0, 255}, {100, 10, 255, 0, 0, 255}, {10, 100, 255, 0, 0, 255}});
  Emit(gx::GX_TRIANGLES, {{200, 10, 0, 255, 0, 255}, {300, 10, 0, 255, 0, 255}, {200, 100, 0, 255, 0, 255}});
  // Both triangles must have landed in one record whose counts are the sums: 3 + 3 vertices, 3 + 3
  // indices, still a single instance.
  const std::vector<gx::DrawData> draws = RecordedDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertexCount, 6u);
  EXPECT_EQ(draws[0].indexCount, 6u);
  EXPECT_EQ(draws[0].instanceCount, 1u);
  // A vertex takes 16 bytes, 12 for three floats of position and 4 for RGBA8, so the merged range
  // holds 96 bytes.
  EXPECT_EQ(draws[0].vertRange.size, 6u * 16);
  EndFrameCapturedImage();
  EXPECT_EQ(tessera_get_stats()->drawCallCount, 1u);
  EXPECT_EQ(tessera_get_stats()->mergedDrawCallCount, 1u);
}

TEST_F(GxDrawTest, LinesAndPointsAreExpandedAndNeverMerged) {
  struct Case {
    uint8_t primitive;
    uint32_t instances;
  };
  // Ten vertices give one instance per point (10), per strip segment (10 - 1 = 9) or per vertex
  // pair (10 / 2 = 5). The two equal GX_LINES draws at the end would be the easiest to merge, so
  // they show that expanded draws stay apart.
  const Case cases[] = {{gx::GX_POINTS, 10}, {gx::GX_LINESTRIP, 9}, {gx::GX_LINES, 5}, {gx::GX_LINES, 5}};
  std::vector<Vertex> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({10.0f * i, 20, 255, 255, 255, 255});
  for (const Case& c : cases) Emit(c.primitive, ten);
  const std::vector<gx::DrawData> draws = RecordedDraws();
  ASSERT_EQ(draws.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(draws[i].expanded) << i;
    EXPECT_EQ(draws[i].instanceCount, cases[i].instances) << i;
    // Each instance is one quad of two triangles, hence six indices whatever the primitive. The
    // vertex count stays at the ten submitted vertices, because expansion multiplies instances and
    // not vertices.
    EXPECT_EQ(draws[i].indexCount, 6u) << i;
    EXPECT_EQ(draws[i].vertexCount, 10u) << i;
  }
  EndFrameCapturedImage();
}

TEST_F(GxDrawTest, CullAllDropsTrianglesButDrawsPoints) {
  GXSetCullMode(3);
  Emit(gx::GX_TRIANGLES, {kRed, {100, 0, 255, 0, 0, 255}, {0, 100, 255, 0, 0, 255}});
  // The triangle is dropped before a draw is recorded, not merely culled by the GPU later.
  EXPECT_TRUE(RecordedDraws().empty());
  // The cull mode is still 3 here. A point has no winding to cull by, so its draw is kept.
  Emit(gx::GX_POINTS, {{50, 50, 255, 0, 0, 255}});
  EXPECT_EQ(RecordedDraws().size(), 1u);
  EndFrameCapturedImage();
}

TEST_F(GxDrawTest, AVertexFormatChangeEndsTheMerge) {
  // Format 1 gets float positions and an RGBA8 colour, the same 16-byte layout that the raw draw
  // test describes for format 0. The merge must therefore end because of the format number alone.
  GXSetVtxAttrFmt(1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(1, GX_VA_CLR0, GX_POS_XYZ, GX_RGBA8, 0);
  Emit(gx::GX_TRIANGLES, {kRed, {100, 0, 255, 0, 0, 255}, {0, 100, 255, 0, 0, 255}});
  // Calls GXBegin directly to select vertex format 1. The loop must send exactly the three
  // vertices announced here; they fall on (200, 0), (250, 10) and (300, 0), so the triangle has an
  // area.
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
      // Sends the most significant byte first, whatever the byte order of the host: 64.0f is
      // 0x42800000 and becomes 42 80 00 00.
      for (int shift = 24; shift >= 0; shift -= 8) quad.push_back(static_cast<uint8_t>(bits >> shift));
    }
    quad.insert(quad.end(), {255, 255, 255, 255});
  }
  // Four vertices of 16 bytes make 64 bytes, the exact size that the accepted draw below passes.
  const auto bytes = static_cast<uint32_t>(quad.size());
  // Each refused call differs from a valid one in a single argument: a primitive code GX does not
  // have, a vertex format beyond 0 to 7, and 63 bytes where four vertices need 64. None may leave
  // a draw behind.
  EXPECT_FALSE(gx::fifo::submit_raw_draw(static_cast<gx::GXPrimitive>(0xC0), 0, quad.data(), 4, bytes));
  EXPECT_FALSE(gx::fifo::submit_raw_draw(gx::GX_QUADS, 8, quad.data(), 4, bytes));
  EXPECT_FALSE(gx::fifo::submit_raw_draw(gx::GX_QUADS, 0, quad.data(), 4, bytes - 1));
  EXPECT_TRUE(RecordedDraws().empty());
  // The index templates do not accept GX_QUADS2, so the raw path has to treat it as GX_QUADS. The
  // six indices over four vertices below are the two triangles of one quad.
  EXPECT_TRUE(gx::fifo::submit_raw_draw(gx::GX_QUADS2, 0, quad.data(), 4, bytes));
  const std::vector<gx::DrawData> draws = RecordedDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].indexCount, 6u);
  EXPECT_EQ(draws[0].vertexCount, 4u);
  EndFrameCapturedImage();
}
// Signed distance of (x, y) from the edge a->b, positive on the left in screen space (y down).
float EdgeDistance(const Vertex& a, const Vertex& b, float x, float y) {
  // The cross product of the edge and the offset from a, divided by the edge length, gives a
  // distance in pixels. For a = (0, 0), b = (10, 0) and the point (5, -3) it is 30 / 10 = 3,
  // positive because the point lies above an edge that runs to the right. The two ends must
  // differ, or the division is by zero.
  const float ex = b.x - a.x, ey = b.y - a.y;
  return ((x - a.x) * ey - (y - a.y) * ex) / std::hypot(ex, ey);
}

// Compares the frame with colours worked out on the CPU from barycentric weights. At the centroid
// all three weights are 1/3, so the expected colour there is (85, 85, 85).
TEST_F(GxDrawTest, VertexColouredTriangleInterpolatesItsColours) {
  const Vertex v[3] = {{100, 60, 255, 0, 0, 255}, {540, 120, 0, 255, 0, 255}, {240, 420, 0, 0, 255, 255}};
  Emit(gx::GX_TRIANGLES, {v[0], v[1], v[2]});
  ExpectPixels(EndFrameCapturedImage(), [&](float x, float y) -> std::optional<Rgb> {
    // Oriented so that the inside is positive.
    const float side = EdgeDistance(v[1], v[2], v[0].x, v[0].y) > 0 ? 1.0f : -1.0f;
    // Entry i is the distance from the edge opposite corner i. It is therefore zero on that edge
    // and largest at the corner, which makes it proportional to the corner's weight.
    const float d[3] = {side * EdgeDistance(v[1], v[2], x, y), side * EdgeDistance(v[2], v[0], x, y),
                        side * EdgeDistance(v[0], v[1], x, y)};
    const bool inside = d[0] > 0 && d[1] > 0 && d[2] > 0;
    const bool outside = d[0] < 0 || d[1] < 0 || d[2] < 0;
    // Pixels within 1.5 of an edge line get no expected colour, because coverage there may be
    // partial. The lines are treated as endless, so a thin band beyond the corners is left out
    // too.
    if (std::min({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])}) < 1.5f) return std::nullopt;
    if (!inside) return outside ? std::optional<Rgb>(Rgb{0, 0, 0}) : std::nullopt;
    // Barycentric weights from the areas opposite each corner.
    const float area = side * EdgeDistance(v[1], v[2], v[0].x, v[0].y) * std::hypot(v[2].x - v[1].x, v[2].y - v[1].y);
    float w[3];
    // Distance times edge length is twice the area of the triangle between the pixel and that
    // edge, and the divisor is twice the area of the whole triangle, 150000 here. At corner 0 the
    // two are equal and the weight is 1.
    w[0] = d[0] * std::hypot(v[2].x - v[1].x, v[2].y - v[1].y) / area;
    w[1] = d[1] * std::hypot(v[0].x - v[2].x, v[0].y - v[2].y) / area;
    // Taking the last weight as the remainder makes the three add up to one.
    w[2] = 1 - w[0] - w[1];
    // The channel is passed as a pointer to member, so one lambda serves red, green and blue. It
    // rounds to the nearest integer instead of cutting off.
    const auto channel = [&](auto member) {
      return static_cast<int>(std::lround(w[0] * (v[0].*member) + w[1] * (v[1].*member) + w[2] * (v[2].*member)));
    };
    return Rgb{channel(&Vertex::r), channel(&Vertex::g), channel(&Vertex::b)};
  });
}

struct CullCase {
  uint32_t mode;  // GXCullMode: 0 none, 1 front, 2 back
  bool clockwise;  // the winding as seen on screen
  bool drawn;
};

class GxCullTest : public GxDrawTest, public ::testing::WithParamInterface<CullCase> {};

// A front face is wound clockwise on screen: back culling keeps it and drops the counter-clockwise one.
TEST_P(GxCullTest, WindingDecidesWhichFacesAreCulled) {
  const CullCase& c = GetParam();
  GXSetCullMode(c.mode);
  // With y running down the screen, corner, right, below is a clockwise order.
  const Vertex corner{100, 100, 255, 0, 0, 255}, right{300, 100, 255, 0, 0, 255}, below{100, 300, 255, 0, 0, 255};
  if (c.clockwise) {
    Emit(gx::GX_TRIANGLES, {corner, right, below});
  } else {
    // Swapping the last two vertices reverses the winding and covers the same pixels, so one
    // expected shape serves both cases.
    Emit(gx::GX_TRIANGLES, {corner, below, right});
  }
  const CapturedImage image = EndFrameCapturedImage();
  // The next lines read the first pixel, which an empty capture does not have.
  ASSERT_FALSE(image.bgra.empty());
  // The clear colour depends on the GX state an earlier test of the process left; the corner shows it.
  const Rgb clear{image.bgra[2], image.bgra[1], image.bgra[0]};
  // The triangle is pure red. If the clear colour had full red as well, a drawn triangle might not
  // be told from a dropped one.
  ASSERT_NE(clear.r, 255);
  ExpectPixels(image, [&](float x, float y) -> std::optional<Rgb> {
    // Leaves out a band around each edge. The long edge runs from (300, 100) to (100, 300), which
    // is the line x + y = 400; a difference of 3 in the sum is about 2.1 pixels across it.
    if (std::abs(x - 100) < 2 || std::abs(y - 100) < 2 || std::abs(x + y - 400) < 3) return std::nullopt;
    const bool inside = x > 100 && y > 100 && x + y < 400;
    return inside && c.drawn ? Rgb{255, 0, 0} : clear;
  });
}

// Runs both windings under modes 0, 1 and 2. Mode 3 drops triangles of either winding and has its
// own test above.
INSTANTIATE_TEST_SUITE_P(Faces, GxCullTest,
                         ::testing::Values(CullCase{0, true, true}, CullCase{0, false, true}, CullCase{1, true, false},
                                           CullCase{1, false, true}, CullCase{2, true, true},
                                           CullCase{2, false, false}));

struct KonstSelectorCase {
  uint32_t colorD;  // GXTevColorArg of input D: 10 the rasterised colour, 14 konstant
  uint32_t alphaD;  // GXTevAlphaArg of input D: 5 the rasterised alpha, 6 konstant
  bool drawn;
};

class GxKonstSelectorTest : public GxDrawTest, public ::testing::WithParamInterface<KonstSelectorCase> {};

// Konstant colour selector 9 and alpha selector 12 select nothing; only a combiner that reads them loses its draw.
TEST_P(GxKonstSelectorTest, AnUndefinedSelectorDropsOnlyTheDrawsThatReadIt) {
  const KonstSelectorCase& c = GetParam();
  // Both selectors are undefined in every case, so the outcome depends only on whether input D of
  // the colour or alpha combiner reads the konstant.
  GXSetTevKColorSel(0, 9);
  GXSetTevKAlphaSel(0, 12);
  // Arguments 15 for colour and 7 for alpha are zero, which reduces the stage to passing input D
  // through. With D as the rasterised colour the rectangle comes out in its own red.
  GXSetTevColorIn(0, 15, 15, 15, c.colorD);
  GXSetTevAlphaIn(0, 7, 7, 7, c.alphaD);
  Rect(100, 100, 300, 200, 255, 0, 0, 255);
  // A dropped draw must be missing from the pass, and the image check below then expects the clear
  // colour over the whole rectangle.
  EXPECT_EQ(RecordedDraws().size(), c.drawn ? 1u : 0u);
  const CapturedImage image = EndFrameCapturedImage();
  ASSERT_FALSE(image.bgra.empty());
  const Rgb clear{image.bgra[2], image.bgra[1], image.bgra[0]};
  ASSERT_NE(clear.r, 255);
  ExpectPixels(image, [&](float x, float y) -> std::optional<Rgb> {
    if (std::abs(x - 100) < 2 || std::abs(x - 300) < 2 || std::abs(y - 100) < 2 || std::abs(y - 200) < 2) {
      return std::nullopt;
    }
    const bool inside = x > 100 && x < 300 && y > 100 && y < 200;
    return inside && c.drawn ? Rgb{255, 0, 0} : clear;
  });
}

// The first case reads neither konstant and is drawn. The other two read one each, so the colour
// and the alpha selector are shown to matter separately.
INSTANTIATE_TEST_SUITE_P(Inputs, GxKonstSelectorTest,
                         ::testing::Values(KonstSelectorCase{10, 5, true}, KonstSelectorCase{14, 5, false},
                                           KonstSelectorCase{10, 6, false}));

struct TevCase {
  uint32_t a, b, c, d;  // GXTevColorArg
  // An op of 1 subtracts the lerp from D, and 0 adds it. Bias 1 adds 128 and bias 2 takes 128
  // away. Scale is a code as well: 1 doubles, 2 multiplies by four and 3 halves.
  uint32_t op, bias, scale;
};

// Registers 0-2 and konstant colour 0 hold fixed colours; the vertex colour is (40, 80, 120).
constexpr GXColor kRegisters[3] = {{200, 30, 90, 255}, {10, 250, 128, 255}, {77, 129, 255, 255}};
constexpr GXColor kKonst{64, 191, 255, 255};

// Gives the 8-bit value that a colour argument has for one channel, 0 being red, 1 green and 2
// blue. The constants must agree with what the test loads into the registers and sends as vertex
// colour. Argument 15, zero, falls to the default; a new case with another argument needs a branch
// here first.
int ArgChannel(uint32_t arg, int channel) {
  const auto pick = [&](const GXColor& c) { return channel == 0 ? c.r : channel == 1 ? c.g : c.b; };
  switch (arg) {
    case 2: return pick(kRegisters[0]);
    case 4: return pick(kRegisters[1]);
    case 6: return pick(kRegisters[2]);
    case 10: return channel == 0 ? 40 : channel == 1 ? 80 : 120;
    case 12: return 255;
    case 13: return 128;
    case 14: return pick(kKonst);
    default: return 0;
  }
}

class GxTevTest : public GxDrawTest, public ::testing::WithParamInterface<TevCase> {};

TEST_P(GxTevTest, StageMatchesTheIntegerFormula) {
  const TevCase& c = GetParam();
  // Register 0 is the previous-stage register, so C0 to C2 are registers 1 to 3.
  for (uint32_t r = 0; r < 3; ++r) GXSetTevColor(r + 1, kRegisters[r]);
  GXSetTevKColor(0, kKonst);
  GXSetTevKColorSel(0, 12);  // konstant colour 0
  GXSetTevColorIn(0, c.a, c.b, c.c, c.d);
  // The last two arguments turn clamping on and send the result to the previous-stage register,
  // from which the final colour is taken.
  GXSetTevColorOp(0, c.op, c.bias, c.scale, true, 0);
  Emit(gx::GX_QUADS, {{100, 100, 40, 80, 120, 255}, {300, 100, 40, 80, 120, 255}, {300, 200, 40, 80, 120, 255},
                      {100, 200, 40, 80, 120, 255}});
  const int bias = c.bias == 1 ? 128 : c.bias == 2 ? -128 : 0;
  int want[3];
  for (int ch = 0; ch < 3; ++ch) {
    // Computes each channel separately with the same inputs as the stage. In the case that
    // multiplies the konstant by four, red is 64 x 4 = 256 and the clamp holds it at 255.
    want[ch] = TevRegular(ArgChannel(c.a, ch), ArgChannel(c.b, ch), ArgChannel(c.c, ch), ArgChannel(c.d, ch), bias,
                          static_cast<int>(c.scale), c.op == 1, true);
  }
  ExpectPixels(EndFrameCapturedImage(), [&](float x, float y) -> std::optional<Rgb> {
    // No border is left out here: the quad has to fill its bounds up to the edge, and everything
    // beyond must be black.
    if (x > 100 && x < 300 && y > 100 && y < 200) return Rgb{want[0], want[1], want[2]};
    return Rgb{0, 0, 0};
  });
}

INSTANTIATE_TEST_SUITE_P(Combiners, GxTevTest,
                         ::testing::Values(TevCase{2, 4, 14, 15, 0, 0, 0},    // lerp C0 -> C1 by konst
                                           TevCase{15, 10, 6, 2, 0, 0, 1},    // C0 + ras * C2, scale 2
                                           TevCase{2, 4, 13, 6, 1, 1, 0},     // C2 + 128 - lerp, subtract
                                           TevCase{4, 2, 10, 15, 0, 2, 3},    // lerp minus 128, halved
                                           TevCase{15, 15, 15, 14, 0, 0, 2},  // konst times 4
                                           TevCase{12, 15, 2, 15, 0, 0, 0}));  // one - C0

struct BlendCase {
  // In mode 1 src and dst are the blend factors; in mode 2 op picks the logic operation. Mode 3
  // uses none of them.
  uint32_t mode, src, dst, op;
  Rgb want;  // over (200, 100, 50) of a source (60, 120, 240) with alpha 128
};

class GxBlendTest : public GxDrawTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(GxBlendTest, SourceOverDestinationMatchesTheBlendEquation) {
  const BlendCase& c = GetParam();
  // The backdrop is drawn before the blend mode is set, so the mode under test acts on the second
  // rectangle only.
  Rect(100, 100, 300, 200, 200, 100, 50, 255);
  GXSetBlendMode(c.mode, c.src, c.dst, c.op);
  // Starts 50 pixels further right, which leaves a strip of untouched backdrop to compare. For the
  // source alpha case, red is 60 x 128/255 + 200 x 127/255, about 129.7, expected as 130. In
  // subtract mode red is 200 - 60 = 140, while green and blue would go below zero and stop at 0.
  Rect(150, 100, 300, 200, 60, 120, 240, 128);
  ExpectPixels(EndFrameCapturedImage(), [&](float x, float y) -> std::optional<Rgb> {
    if (y < 100 || y > 200 || x < 100 || x > 300) return Rgb{0, 0, 0};
    return x < 150 ? Rgb{200, 100, 50} : c.want;
  });
}

// Source alpha 128/255; the EFB has no alpha (RGB8), so destination alpha reads as one.
INSTANTIATE_TEST_SUITE_P(
    Modes, GxBlendTest,
    ::testing::Values(BlendCase{1, 4, 5, 0, {130, 110, 145}},  // source alpha, one minus source alpha
                      BlendCase{1, 6, 7, 0, {60, 120, 240}},   // destination alpha as one, its complement zero
                      BlendCase{1, 1, 1, 0, {255, 220, 255}},  // one, one: saturating add
                      BlendCase{2, 0, 0, 5, {200, 100, 50}},   // logic no-op keeps the destination
                      BlendCase{2, 0, 0, 7, {200, 120, 240}},  // logic or as the maximum
                      BlendCase{2, 0, 0, 0, {0, 0, 0}},        // logic clear
                      BlendCase{3, 0, 0, 0, {140, 0, 0}}));     // subtract: destination minus source

struct DepthCase {
  uint32_t func;  // GXCompare
  bool drawn;     // the second quad, nearer than the first
};

class GxDepthTest : public GxDrawTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(GxDepthTest, CompareOfANearerQuadAgainstAFartherOne) {
  const DepthCase& c = GetParam();
  // Function 7 always passes and depth writes are on, so the farther quad lands whatever the depth
  // buffer held and leaves its own depth for the next comparison.
  GXSetZMode(true, 7, true);
  Rect(100, 100, 300, 200, 200, 100, 50, 255, -0.75f);
  // Only the comparison changes the picture from here on. The nearer quad has the smaller depth,
  // so it passes for less (1), less or equal (3), not equal (5) and always (7).
  GXSetZMode(true, c.func, false);
  Rect(100, 100, 300, 200, 60, 120, 240, 255, -0.25f);
  const Rgb inside = c.drawn ? Rgb{60, 120, 240} : Rgb{200, 100, 50};
  ExpectPixels(EndFrameCapturedImage(), [&](float x, float y) -> std::optional<Rgb> {
    return x > 100 && x < 300 && y > 100 && y < 200 ? inside : Rgb{0, 0, 0};
  });
}

// Nearer is the smaller GX depth.
INSTANTIATE_TEST_SUITE_P(Functions, GxDepthTest,
                         ::testing::Values(DepthCase{0, false}, DepthCase{1, true}, DepthCase{2, false},
                                           DepthCase{3, true}, DepthCase{4, false}, DepthCase{5, true},
                                           DepthCase{6, false}, DepthCase{7, true}));

TEST_F(GxDrawTest, TextureBindGroupsFollowTheSampledMapsAndTheirModes) {
  gx::GXState& g = gx::g_gxState;
  // The textures are placed straight into the GX state, so the bind groups can be built without a
  // draw.
  g.textures[0].texture = gfx::new_dynamic_texture_2d(4, 4, 1, 6, "Bind group test texture");
  g.textures[0].texObj.mode0 = 0;  // clamp, nearest
  g.textures[1].texture = gfx::new_dynamic_texture_2d(4, 4, 1, 6, "Unsampled test texture");
  gx::GXBindGroups first, again, indirect, unsampled, repeat;
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    // Each mask has one bit per texture map; the first is for direct sampling and the second for
    // indirect. Building twice from unchanged state must return the same group, which shows that
    // groups are reused.
    first = gx::build_texture_bind_groups(1, 0);
    again = gx::build_texture_bind_groups(1, 0);
    indirect = gx::build_texture_bind_groups(0, 1);
    // Bit 8 names none of the eight maps 0 to 7, so there is nothing to bind and the result is
    // empty, even though maps 0 and 1 hold textures.
    unsampled = gx::build_texture_bind_groups(0x100, 0);
    // The wrap modes take two bits each, S in bits 0 and 1 and T in bits 2 and 3, giving 5. The
    // texture is unchanged, so a different group can only come from the sampler.
    g.textures[0].texObj.mode0 = 1 | 1 << 2;  // repeat in both directions
    repeat = gx::build_texture_bind_groups(1, 0);
  }
  EXPECT_NE(first.group, nullptr);
  EXPECT_EQ(again.textureBindGroup, first.textureBindGroup);
  EXPECT_EQ(again.group, first.group);
  // The same views and samplers, sampled indirectly: the same group.
  EXPECT_EQ(indirect.textureBindGroup, first.textureBindGroup);
  EXPECT_EQ(unsampled.textureBindGroup, 0u);
  EXPECT_EQ(unsampled.group, nullptr);
  EXPECT_NE(repeat.textureBindGroup, first.textureBindGroup);
  // The GX state is global; without this the two textures would stay bound for later tests.
  g.textures[0] = {};
  g.textures[1] = {};
  EndFrameCapturedImage();
}

TEST_F(GxDrawTest, PerspectiveDrawsAreRecordedForInterpolationAndStillMerge) {
  gx::set_frame_interpolation_fps(120);
  const float perspective[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 480, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
  GXSetProjection(perspective, 0);
  // Matching starts afresh at the frame after the rate change (frame 1); frame 2's draw matches frame 1's by its
  // identity and gets a uniform copy per slot.
  for (int frame = 0; frame < 3; ++frame) {
    // The same two triangles are sent in every frame, so that a frame's draw can be matched with
    // the one before. They must still merge into one draw of six vertices while interpolation is
    // on.
    Emit(gx::GX_TRIANGLES, {kRed, {100, 0, 255, 0, 0, 255}, {0, 100, 255, 0, 0, 255}});
    Emit(gx::GX_TRIANGLES, {{200, 0, 255, 0, 0, 255}, {300, 0, 255, 0, 0, 255}, {200, 100, 255, 0, 0, 255}});
    const std::vector<gx::DrawData> draws = RecordedDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexCount, 6u);
    // The range is empty in frames 0 and 1, which have no earlier draw to match, and filled in
    // frame 2.
    EXPECT_EQ(draws[0].interpolatedRanges[0].size != 0, frame == 2) << frame;
    EndFrameCapturedImage();
  }
  // The rate is global too, so interpolation is switched off again for the tests that follow.
  gx::set_frame_interpolation_fps(0);
}

TEST_F(GxDrawTest, ADrawNoStagingBatchCanHoldIsDroppedAndTheStreamGoesOn) {
  // Shrinks the first limit to 1,024 bytes. The 99 vertices need 1,584, more than even an empty
  // batch could take, while the triangle after them needs only 48.
  gfx::set_staging_capacity_limits_for_testing({1024, 0x1800000, 0x200000, 0x800000});
  std::vector<Vertex> many;
  for (int i = 0; i < 99; ++i) many.push_back({static_cast<float>(i), 0, 255, 255, 255, 255});  // 1,584 bytes
  Emit(gx::GX_TRIANGLES, many);
  Emit(gx::GX_TRIANGLES, {kRed, {100, 0, 255, 0, 0, 255}, {0, 100, 255, 0, 0, 255}});
  const std::vector<gx::DrawData> draws = RecordedDraws();
  // Restored before the first assertion that can leave the test, so a failure does not pass the
  // small limits on.
  gfx::set_staging_capacity_limits_for_testing(gfx::kStagingRegionSizes);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertexCount, 3u);
  const auto& lines = testing::CapturedLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const testing::LogLine& line) {
    // Command byte 0x90 is a triangle list in vertex format 0.
    return line.message.starts_with("dropping draw cmd=0x90 vtxCount=99 vtxSize=16: ");
  }));
  EndFrameCapturedImage();
}

TEST_F(GxDrawTest, ADrawWhosePipelineCannotBeCreatedIsSkipped) {
  // A tiny draw first, so that GXInit's state has reached the GX state.
  Emit(gx::GX_TRIANGLES, {kRed, {1, 0, 255, 0, 0, 255}, {0, 1, 255, 0, 0, 255}});
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    // The field is written directly, past the GX call and its command stream, so mark_new_epoch
    // has to announce the change before the next draw.
    gx::g_gxState.cullMode = 4;  // no cull mode a pipeline can have
    gx::mark_new_epoch(gx::g_gxState);
  }
  Rect(100, 100, 300, 200, 255, 255, 255, 255);
  // The white rectangle must not appear anywhere. Only the corner covered by the tiny first
  // triangle is left unchecked.
  ExpectPixels(EndFrameCapturedImage(), [](float x, float y) -> std::optional<Rgb> {
    return x > 2 || y > 2 ? std::optional<Rgb>(Rgb{0, 0, 0}) : std::nullopt;
  });
  // Puts back a valid mode, since the state outlives this test.
  gx::g_gxState.cullMode = 0;
  const auto& lines = testing::CapturedLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const testing::LogLine& line) {
    return line.level == LOG_ERROR && line.message.find("unsupported cull mode 4") != std::string::npos;
  }));
}

// Vertex inputs the shader generator has no reader for, each in many configurations that differ in the array
// stride: an indexed colour of format 6 or 7, an indexed texture coordinate of type 6 or 7, and the binormal of a
// one-index normal set of type 5 as a texgen's source. Every draw is dropped before a shader is generated for it,
// with at most one warning for each cause and no error, however many configurations there are.
TEST_F(GxDrawTest, VertexInputsWithoutAReaderAreRefusedWithAWarningPerCause) {
  constexpr uint8_t kConfigurations = 80;
  // Four elements at the largest stride of 80 start at bytes 0 to 240, well within the 336 bytes.
  // The array is registered as host memory until clear_host_ranges below.
  alignas(32) static std::array<uint8_t, 4 * kConfigurations + 16> array{};
  gx::register_host_range(array.data(), array.size());
  // One kind of unreadable input: part of the warning it may log, the state set-up for a given
  // stride, and the attributes sent after each position.
  struct Cause {
    const char* warning;
    std::function<void(uint8_t stride)> set;
    std::function<void(uint8_t index)> emit;
  };
  const Cause causes[] = {
      {"an indexed colour attribute has colour format 6 or 7",
       [&](uint8_t stride) {
         GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
         // The stride's parity picks the format, so stride 1 gives 7, stride 2 gives 6 and both
         // are covered.
         GXSetVtxAttrFmt(0, GX_VA_CLR0, GX_POS_XYZ, static_cast<GXCompType>(6 + stride % 2), 0);
         GXSetArray(GX_VA_CLR0, array.data(), array.size(), stride, false);
       },
       [](uint8_t index) { GXColor1x8(index); }},
      {"an indexed attribute has component type 6 or 7",
       [&](uint8_t stride) {
         GXSetVtxDesc(GX_VA_TEX0, GX_INDEX8);
         GXSetVtxAttrFmt(0, GX_VA_TEX0, GX_POS_XYZ, static_cast<GXCompType>(6 + stride % 2), 0);
         GXSetArray(GX_VA_TEX0, array.data(), array.size(), stride, false);
       },
       [](uint8_t index) {
         // A vertex carries its attributes in a fixed order, position, normal, colour, texture
         // coordinate. The colour therefore comes before the coordinate here and after the normal
         // in the next cause.
         GXColor4u8(255, 255, 255, 255);
         GXTexCoord1x8(index);
       }},
      {"a texgen reads the binormal or tangent of a one-index normal set of component type 5",
       [&](uint8_t stride) {
         GXSetVtxDesc(GX_VA_NRM, GX_INDEX8);
         GXSetVtxAttrFmt(0, GX_VA_NRM, GX_NRM_NBT, static_cast<GXCompType>(5), 0);
         GXSetArray(GX_VA_NRM, array.data(), array.size(), stride, false);
         GXSetNumTexGens(1);
         GXSetTexCoordGen2(0, 1, 2, 60, false, 125);  // GX_TG_MTX2x4 of GX_TG_BINRM
         // Gives stage 0 texture coordinate 0, map 0 and the vertex colour. Without it the stage
         // would not use the generated coordinate.
         GXSetTevOrder(0, 0, 0, 4);
         GXSetTevOp(0, 3);  // GX_REPLACE: the stage samples texture coordinate 0
       },
       [](uint8_t index) {
         GXNormal1x8(index);
         GXColor4u8(255, 255, 255, 255);
       }},
  };
  for (const Cause& cause : causes) {
    for (uint8_t stride = 1; stride <= kConfigurations; ++stride) {
      // Starts each configuration from the plain screen-space state, so attributes enabled by one
      // cause do not reach the next.
      testing::SetUpScreenSpace();
      cause.set(stride);
      GXBegin(gx::GX_QUADS, 0, 4);
      for (uint8_t i = 0; i < 4; ++i) {
        // Walks round the square: (100, 100), (200, 100), (200, 200), (100, 200).
        GXPosition3f32(i == 1 || i == 2 ? 200.0f : 100.0f, i >= 2 ? 200.0f : 100.0f, -0.5f);
        cause.emit(i);
      }
      GXEnd();
    }
  }
  EXPECT_TRUE(RecordedDraws().empty());
  ExpectPixels(EndFrameCapturedImage(), [](float, float) { return std::optional<Rgb>(Rgb{0, 0, 0}); });
  gx::clear_host_ranges();
  // Held for both loops below, so no line is added while they read the list.
  const std::lock_guard lock(testing::CapturedLinesMutex());
  size_t errors = 0;
  for (const testing::LogLine& line : testing::CapturedLines()) errors += line.level >= LOG_ERROR;
  EXPECT_EQ(errors, 0u);
  for (const Cause& cause : causes) {
    size_t warnings = 0;
    for (const testing::LogLine& line : testing::CapturedLines()) {
      warnings += line.message.find(cause.warning) != std::string::npos;
    }
    EXPECT_LE(warnings, 1u) << cause.warning;
  }
}

TEST_F(GxDrawTest, PointsAndLinesAreDrawnAsQuadsOfTheirSize) {
  // Sizes are in sixths of a pixel: 60 / 6 = 10 and 36 / 6 = 6. Half lies on either side, so the
  // point at 100 covers 95 to 105 and the line at y = 300 covers 297 to 303.
  GXSetPointSize(60, 0);  // 10 pixels
  GXSetLineWidth(36, 0);  // 6 pixels
  Emit(gx::GX_POINTS, {{100, 100, 255, 0, 0, 255}, {200, 100, 0, 255, 0, 255}});
  Emit(gx::GX_LINES, {{300, 300, 0, 0, 255, 255}, {500, 300, 0, 0, 255, 255}});
  ExpectPixels(EndFrameCapturedImage(), [](float x, float y) -> std::optional<Rgb> {
    const auto near = [](float value, float edge) { return std::abs(value - edge) < 1.0f; };
    // Skips every pixel in a row or column close to an edge, across the whole image and not only
    // beside the shapes.
    if (near(x, 95) || near(x, 105) || near(x, 195) || near(x, 205) || near(y, 95) || near(y, 105)) return std::nullopt;
    if (near(x, 300) || near(x, 500) || near(y, 297) || near(y, 303)) return std::nullopt;
    if (y > 95 && y < 105 && x > 95 && x < 105) return Rgb{255, 0, 0};
    if (y > 95 && y < 105 && x > 195 && x < 205) return Rgb{0, 255, 0};
    if (y > 297 && y < 303 && x > 300 && x < 500) return Rgb{0, 0, 255};
    return Rgb{0, 0, 0};
  });
}
}  // namespace
}  // namespace tessera
