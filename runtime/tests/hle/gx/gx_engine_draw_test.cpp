// The layout quad as one raw draw (or a one-draw list), the engine's fixed vertex layouts, the light texture's
// last TEV step and the asynchronous display's render end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <string>
#include <vector>

#include "cpu/translated_function_registry.h"
#include "gx_bridge_fixture.h"
#include "hle/gx/gx_engine_draw.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "memory/memory.h"
#include "support/gx_recorders.h"

using testing::ElementsAre;

namespace {
// The tests plant floats, colours and object fields in guest memory, put the arguments in the
// registers of ctx_, call one override and compare what it sent on. Three kinds of evidence are
// read back: the log of renderer calls, the bridge's own vertex state in g_hleGxState, and the
// values recorded from the pipe. These recorders and the state are shared, so a test clears
// whatever its set-up left there before making the call it checks.
constexpr uint32_t kBase = 0x80300000;
constexpr uint32_t kSize = 0x80300008;
constexpr uint32_t kCoords = 0x80300010;
constexpr uint32_t kColors = 0x80300100;

// Stores the bit pattern of the float, since guest memory is written here as whole words: 10 goes
// in as 0x41200000.
void PutFloat(uint32_t guestAddr, float value) { Memory::Write32(guestAddr, std::bit_cast<uint32_t>(value)); }

// Lays out one quad in guest memory and points r3 to r7 at it: base, size, number of coordinate
// sets, coordinates and colours. A test then changes just the register or the format it is about.
class GxLayoutQuadTest : public GxBridgeTest {
 public:
  void SetUp() override {
    GxBridgeTest::SetUp();
    PutFloat(kBase, 10);
    PutFloat(kBase + 4, 20);
    PutFloat(kSize, 30);
    PutFloat(kSize + 4, 40);
    // Each corner carries its own number, in s and in the second colour byte, so a swapped corner
    // shows in the result. Corner 3 gets s = 3 and colour 0x102330FF.
    for (uint32_t corner = 0; corner < 4; ++corner) {
      PutFloat(kCoords + 8 * corner, static_cast<float>(corner));
      PutFloat(kCoords + 8 * corner + 4, 0.5f);
      Memory::Write32(kColors + 4 * corner, 0x10203000 | (corner << 16) | 0xFF);
    }
    ctx_.r[3] = kBase;
    ctx_.r[4] = kSize;
    ctx_.r[5] = 1;
    ctx_.r[6] = kCoords;
    ctx_.r[7] = kColors;
  }
  // Vertex format 0 as the layout library sets it: XY F32, RGBA8, one ST F32 set.
  static void LayoutFormat(uint32_t positionCnt) {
    GX__SetVtxDesc_80033940(9, 1);
    GX__SetVtxDesc_80033940(11, 1);
    GX__SetVtxDesc_80033940(13, 1);
    GX__SetVtxAttrFmt_80034230(0, 9, positionCnt, 4, 0);
    GX__SetVtxAttrFmt_80034230(0, 11, 1, 5, 0);
    GX__SetVtxAttrFmt_80034230(0, 13, 1, 4, 0);
    GxRecorder::Log().clear();
  }
};

// Builds the hex text of one vertex as the recorder prints it: five words, so 20 bytes, with t
// fixed at the 0.5 that SetUp gives each corner.
std::string Vertex(float x, float y, uint32_t color, float s) {
  return fmt::format("{:08X}{:08X}{:08X}{:08X}{:08X}", std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), color,
                     std::bit_cast<uint32_t>(s), std::bit_cast<uint32_t>(0.5f));
}
}  // namespace

TEST_F(GxLayoutQuadTest, AMatchingQuadIsOneRawDrawOfItsFourCornersInStripOrder) {
  LayoutFormat(0);
  nw4r__lyt__detail__DrawQuad_801a2e60(&ctx_);
  // The guest arrays hold the corners as top left, top right, bottom left, bottom right, while the
  // draw goes round the outline, so corner 3 comes before corner 2. The right edge is 10 + 30 = 40
  // and the lower one 20 - 40 = -20, because y points up.
  const std::string vertices = Vertex(10, 20, 0x102030FF, 0) + Vertex(40, 20, 0x102130FF, 1) +
                               Vertex(40, -20, 0x102330FF, 3) + Vertex(10, -20, 0x102230FF, 2);
  // 0x80 is the quads primitive and the second argument is vertex format 0. The size of 80 is four
  // vertices of 20 bytes.
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x80, 0, " + vertices + ", 4, 80)"));
  EXPECT_FALSE(GxBridge::g_appliedVtxState.vtxDescValid) << "the next list replay pushes its vertex state again";
  EXPECT_FALSE(GxBridge::g_appliedVtxState.vtxAttrFmtValid[0]);
}

TEST_F(GxLayoutQuadTest, AModulatingAlphaScalesEveryCornersAlpha) {
  LayoutFormat(0);
  // r8 holds the modulating alpha. A corner's full alpha of 0xFF comes out as 0x80, and its other
  // three colour bytes stay as they were.
  ctx_.r[8] = 128;
  nw4r__lyt__detail__DrawQuad_801a33c0(&ctx_);
  const std::string vertices = Vertex(10, 20, 0x10203080, 0) + Vertex(40, 20, 0x10213080, 1) +
                               Vertex(40, -20, 0x10233080, 3) + Vertex(10, -20, 0x10223080, 2);
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x80, 0, " + vertices + ", 4, 80)"));
}

TEST_F(GxLayoutQuadTest, NineCoordinateSetsDrawNothing) {
  LayoutFormat(0);
  // GX has eight texture coordinate sets, so nine cannot be described by a vertex. The log must
  // stay wholly empty, without even a state change.
  ctx_.r[5] = 9;
  nw4r__lyt__detail__DrawQuad_801a2e60(&ctx_);
  EXPECT_THAT(GxRecorder::Log(), testing::IsEmpty());
}

TEST_F(GxLayoutQuadTest, AnotherFormatZeroSendsTheQuadAsAOneDrawList) {
  // With XYZ positions in format 0 the quad's XY data no longer matches, so the raw path is not
  // taken.
  LayoutFormat(1);
  nw4r__lyt__detail__DrawQuad_801a2e60(&ctx_);
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  // The prefix is the call's name, its bracket and the first six digits of the list's address. The
  // rest of the address and the size are left open.
  EXPECT_EQ(calls[0].substr(0, 24), "GXCallDisplayList(800004");
}

TEST_F(GxBridgeTest, EngineLayout11BindsPositionAndTextureToTheSameTable) {
  EGG__DrawGX__SetVtxState_HLE(11);
  // 2 is an 8-bit index into the attribute's array, and attributes 9 and 13 are position and
  // texture coordinate 0.
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 2u);
  EXPECT_EQ(g_hleGxState.vtxDesc[13], 2u);
  EXPECT_EQ(g_hleGxState.arrays[9].base, 0x806F82A0u);
  EXPECT_EQ(g_hleGxState.arrays[13].base, 0x806F82A0u);
  EXPECT_EQ(g_hleGxState.vtxAttrFmt[0][13], (GxBridge::VtxAttrFmt{1, 0, 0}));
  GxRecorder::Log().clear();
  // Layouts run from 0 to 13, so 14 is the first number past them. It still clears the descriptors
  // that layout 11 had set, and then sets nothing.
  EGG__DrawGX__SetVtxState_HLE(14);
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 0u);
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXClearVtxDesc()"));
}

TEST_F(GxBridgeTest, EngineLayoutsSetTheirDescriptorsFormatsAndArrays) {
  using GxBridge::VtxAttrFmt;
  // What one layout must leave behind, with the four attributes in the same order in all three
  // members. Each array entry is a base address and a stride, and entries left out are zero, which
  // stands for an array that was not set.
  struct Row {
    uint32_t desc[4];  // position, normal, colour 0, texture 0
    VtxAttrFmt formats[4];
    uint32_t arrays[4][2];
  };
  // The three numbers are component count, component type and fraction bits. With 14 fraction bits
  // an S16 of 0x4000 reads as 1.0.
  const VtxAttrFmt none{}, xyzS16{1, 3, 14}, xyS16{0, 3, 14}, nrmS16{0, 3, 14}, xyzF32{1, 4, 0}, nrmF32{0, 4, 0},
      rgba8{1, 5, 0}, stF32{1, 4, 0}, xyU8{0, 0, 0}, stU8{1, 0, 0};
  // The row index is the layout number. Strides follow from the formats: three S16 take 6 bytes,
  // two take 4, and two U8 take 2.
  const Row rows[14] = {
      {{2, 2, 0, 0}, {xyzS16, nrmS16, none, none}, {{0x80662920, 6}, {0x80662960, 6}}},
      {{1, 0, 0, 0}, {xyzF32, none, none, none}, {}},
      {{1, 1, 0, 0}, {xyzF32, nrmF32, none, none}, {}},
      {{1, 1, 0, 0}, {xyzF32, nrmF32, none, none}, {}},
      {{1, 1, 0, 0}, {xyzF32, nrmF32, none, none}, {}},
      {{1, 1, 0, 0}, {xyzF32, nrmF32, none, none}, {}},
      {{1, 1, 1, 0}, {xyzF32, nrmF32, rgba8, none}, {}},
      {{2, 2, 0, 1}, {xyS16, nrmS16, none, stF32}, {{0x806629A0, 4}, {0x806F8220, 6}}},
      {{2, 2, 0, 0}, {xyS16, nrmS16, none, none}, {{0x806629A0, 4}, {0x806F8220, 6}}},
      {{2, 2, 0, 1}, {xyzS16, nrmS16, none, stF32}, {{0x806629C0, 6}, {0x806F8260, 6}}},
      {{2, 0, 0, 2}, {xyU8, none, none, stU8}, {{0x806F8280, 2}, {}, {}, {0x806F82A0, 2}}},
      {{2, 0, 0, 2}, {xyU8, none, none, stU8}, {{0x806F82A0, 2}, {}, {}, {0x806F82A0, 2}}},
      {{2, 0, 0, 0}, {xyU8, none, none, none}, {{0x806F8280, 2}}},
      {{2, 0, 0, 0}, {xyU8, none, none, none}, {{0x806F82A0, 2}}},
  };
  const uint32_t attributes[4] = {9, 10, 11, 13};
  for (uint32_t type = 0; type < 14; ++type) {
    // Formats and arrays from the previous layout would otherwise remain, and the zeros expected
    // for unused attributes would fail or hide a missing write.
    g_hleGxState = {};
    GxRecorder::Log().clear();
    EGG__DrawGX__SetVtxState_HLE(type);
    for (int i = 0; i < 4; ++i) {
      const uint32_t a = attributes[i];
      const Row& row = rows[type];
      EXPECT_EQ(g_hleGxState.vtxDesc[a], row.desc[i]) << type << " " << a;
      EXPECT_EQ(g_hleGxState.vtxAttrFmt[0][a], row.formats[i]) << type << " " << a;
      EXPECT_EQ(g_hleGxState.arrays[a].base, row.arrays[i][0]) << type << " " << a;
      EXPECT_EQ(g_hleGxState.arrays[a].stride, row.arrays[i][1]) << type << " " << a;
      if (row.desc[i] != 0) {
        // The renderer gets indices as direct: the bridge resolves them.
        EXPECT_THAT(GxRecorder::Log(), testing::Contains(fmt::format("GXSetVtxDesc({}, 1)", a))) << type;
      }
    }
  }
}

namespace {
constexpr uint32_t kLightTexture = 0x80310000;
constexpr uint32_t kSmallData = 0x80408000;
constexpr uint32_t kEndRenderFirst = 0x80219FB4;
constexpr uint32_t kEndRenderSecond = 0x80035410;

struct EndRenderCall {
  uint32_t callee;
  uint32_t lr;
  CpuContext* ctx;
};
std::vector<EndRenderCall> g_endRenderCalls;
// The recorded function receives only the context, so the callee's address is made a template
// argument. Each registered address thus gets a function of its own that knows which one it is.
template <uint32_t kCallee>
void RecordEndRenderCall(CpuContext* ctx) {
  g_endRenderCalls.push_back({kCallee, ctx->lr, ctx});
}
// The constructor of the static object below registers both callees before main runs, so they are
// in place whichever test comes first.
const struct EndRenderCallees {
  EndRenderCallees() {
    TranslatedFunctionRegistry::Register({kEndRenderFirst, "end_render_first", 0, 0, 0, nullptr,
                                          &RecordEndRenderCall<kEndRenderFirst>, 1, TranslatedFunctionKind::kNative});
    TranslatedFunctionRegistry::Register({kEndRenderSecond, "end_render_second", 0, 0, 0, nullptr,
                                          &RecordEndRenderCall<kEndRenderSecond>, 1,
                                          TranslatedFunctionKind::kNative});
  }
} g_endRenderCallees;

class GxLightTextureTest : public GxBridgeTest {
 public:
  void SetUp() override {
    GxBridgeTest::SetUp();
    GxFifo::RecordedWrites().clear();
    // These three floats are read relative to r2. The first is the quad's origin in mode 2, the
    // second its origin in the other modes, and the third the length of its side.
    PutFloat(kSmallData - 0x61AC, 0.25f);
    PutFloat(kSmallData - 0x61D0, -1.0f);
    PutFloat(kSmallData - 0x6310, 0.5f);
    ctx_.r[2] = kSmallData;
    ctx_.r[3] = kLightTexture;
  }
  // Fills the object's fields for one case. The byte at 0x74 is zeroed so that a later 2 there can
  // only come from the call under test.
  static void Shape(uint8_t stages, uint16_t lights, uint32_t mode) {
    Memory::Write8(kLightTexture + 0x75, stages);
    Memory::Write16(kLightTexture + 0x78, lights);
    Memory::Write32(kLightTexture + 0x44, mode);
    Memory::Write8(kLightTexture + 0x74, 0);
  }
  // The pipe writes as (kind, value) pairs, floats by value.
  static std::vector<std::string> PipeWrites() {
    std::vector<std::string> writes;
    for (const GxFifo::Write& w : GxFifo::RecordedWrites()) {
      writes.push_back(w.kind == GxFifo::Write::Kind::Float ? fmt::format("f {}", std::bit_cast<float>(w.value))
                                                            : fmt::format("b {}", w.value));
    }
    return writes;
  }
};
}  // namespace

TEST_F(GxLightTextureTest, TheStagesTheLastPassLeavesUnusedAreBlackedOutAndCoveredByACornerQuad) {
  Shape(4, 6, 2);  // 6 lights in passes of 4: stages 2 and 3 unused
  EGG__LightTexture__SetupTevFinish_HLE_8022e2bc(&ctx_);
  // The colour register is one above the stage number, as register 0 is the TEV's previous result,
  // while the constant colour has the stage's own number. Stage 2 therefore gives 3 and 2.
  EXPECT_THAT(Calls(), ElementsAre("GXSetTevColor(3, #000000FF)", "GXSetTevKColor(2, #000000FF)",
                                   "GXSetTevColor(4, #000000FF)", "GXSetTevKColor(3, #000000FF)"));
  EXPECT_EQ(g_hleGxState.streamPrim, 0x80u);
  EXPECT_EQ(g_hleGxState.streamRemaining, 4u);
  // Each vertex is one byte and two floats. From the origin 0.25 the quad goes 0.5 down and 0.5
  // right, so x ends at 0.75 and y at -0.25.
  EXPECT_THAT(PipeWrites(), ElementsAre("b 0", "f 0.25", "f 0.25", "b 1", "f 0.25", "f -0.25", "b 2", "f 0.75",
                                        "f -0.25", "b 3", "f 0.75", "f 0.25"));
  EXPECT_EQ(Memory::Read8(kLightTexture + 0x74), 2u);
}

TEST_F(GxLightTextureTest, AnyOtherModeStartsTheQuadAtTheOtherOrigin) {
  // With 3 stages and 1 light some stages are still unused, so the quad is drawn. Mode 0 takes the
  // origin -1, and the far edges lie at -0.5 in x and -1.5 in y.
  Shape(3, 1, 0);
  EGG__LightTexture__SetupTevFinish_HLE_8022e2bc(&ctx_);
  EXPECT_THAT(PipeWrites(), ElementsAre("b 0", "f -1", "f -1", "b 1", "f -1", "f -1.5", "b 2", "f -0.5", "f -1.5",
                                        "b 3", "f -0.5", "f -1"));
}

TEST_F(GxLightTextureTest, FullPassesOrNoStagesOnlyMarkTheSetUpDone) {
  // 8 lights fill two passes of 4 exactly, with no remainder to black out. With 0 stages there is
  // no pass size to divide by, so that case must be caught before the remainder is taken.
  for (const auto& [stages, lights] : {std::pair<uint8_t, uint16_t>{4, 8}, {0, 5}}) {
    Shape(stages, lights, 2);
    EGG__LightTexture__SetupTevFinish_HLE_8022e2bc(&ctx_);
    EXPECT_EQ(Memory::Read8(kLightTexture + 0x74), 2u);
  }
  // Neither log is cleared inside the loop, so this covers both cases at once.
  EXPECT_THAT(Calls(), testing::IsEmpty());
  EXPECT_THAT(PipeWrites(), testing::IsEmpty());
}

TEST_F(GxBridgeTest, TheAsyncDisplayEndCallsItsTwoStepsWithTheirReturnAddress) {
  // The vector is a global that outlives a test, so calls from an earlier run must go first.
  g_endRenderCalls.clear();
  EGG__AsyncDisplay__endRender_HLE_8020ff9c(&ctx_);
  ASSERT_EQ(g_endRenderCalls.size(), 2u);
  EXPECT_EQ(g_endRenderCalls[0].callee, kEndRenderFirst);
  EXPECT_EQ(g_endRenderCalls[1].callee, kEndRenderSecond);
  for (const EndRenderCall& call : g_endRenderCalls) {
    // Both callees must see the same link register value and the caller's own context, not a copy
    // of it.
    EXPECT_EQ(call.lr, 0x8020FF9Cu);
    EXPECT_EQ(call.ctx, &ctx_);
  }
}
