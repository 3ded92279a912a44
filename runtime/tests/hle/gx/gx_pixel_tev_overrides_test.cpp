// The pixel, TEV, channel and light overrides: what each hands the graphics layer, and what they refuse because it
// would address past the layer's tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_pixel_tev_overrides.h"
#include "memory/memory.h"

namespace {
// Checks the overrides from two sides: the text a refusal writes to standard error, and the line a
// recorder logs for a call that goes through. ErrorsOf captures the standard error of one call for
// the refusal tests, which run without a fixture. The forwarding tests use a fixture whose SetUp
// writes colours, signed colours, a matrix and a light object to fixed guest addresses, and they
// read GxRecorder::Log(), which the calls share. The larger tests keep their calls and expected
// texts in tables, so a new case is a new row.
std::string ErrorsOf(const std::function<void()>& call) {
  // GoogleTest allows one capture of standard error at a time, so a call passed in here must not
  // start its own.
  testing::internal::CaptureStderr();
  call();
  return testing::internal::GetCapturedStderr();
}
}  // namespace

// Where two arguments are bad, the one checked first is named: stage 20 with register 9 reports
// just the stage. In the swap mode case, stage 3 and selector 2 pass, so the message names 7.
TEST(GxTevOverridesTest, OutOfRangeIndicesAreRefusedNamingTheFirstFailingCheck) {
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[] { GX__SetTevOp_80038580(16, 0); }, "[gx] TEV stage out of range: 16 (max 15), ignoring\n"},
      {[] { GX__SetTevSwapMode_80038930(3, 2, 7); }, "[gx] TEV swap selector out of range: 7 (max 3), ignoring\n"},
      {[] { GX__SetTevColorOp_800386a0(20, 0, 0, 0, 1, 9); }, "[gx] TEV stage out of range: 20 (max 15), ignoring\n"},
      {[] { GX__SetTevAlphaOp_80038700(1, 0, 0, 0, 1, 4); }, "[gx] TEV register out of range: 4 (max 3), ignoring\n"},
      {[] { GX__SetTevKColor_80038830(4, 0); }, "[gx] TEV konstant color out of range: 4 (max 3), ignoring\n"},
      {[] { GX__SetTevSwapModeTable_80038970(4, 0, 1, 2, 3); },
       "[gx] TEV swap selector out of range: 4 (max 3), ignoring\n"},
      {[] { GX__SetNumTevStages_80038c20(17); }, "[gx] GXSetNumTevStages: invalid count 17, ignoring\n"},
  };
  // The whole text is compared, newline included, so a second message from the same call fails the
  // case too.
  for (const Case& c : cases) EXPECT_EQ(ErrorsOf(c.call), c.message);
}

TEST(GxTevOverridesTest, ALightObjectOutsideGuestMemoryLoadsNothing) {
  EXPECT_EQ(ErrorsOf([] { GX__LoadLightObjImm_80036AE0(0, 1); }),
            "[gx] GXLoadLightObjImm: invalid GXLightObj @0x00000000\n");
  // This start lies 16 bytes below 0x80000000, so an object of 0x40 bytes would end at 0x80000030.
  // A check of the end address alone would let it pass.
  EXPECT_EQ(ErrorsOf([] { GX__LoadLightObjImm_80036AE0(0x7FFFFFF0, 1); }),
            "[gx] GXLoadLightObjImm: invalid GXLightObj @0x7FFFFFF0\n");
}

namespace {
constexpr uint32_t kColor = 0x80300000;   // bytes 11 22 33 44
constexpr uint32_t kSigned = 0x80300010;  // s16 -128, 255, -1024, 1023
constexpr uint32_t kMatrix = 0x80300020;  // 0.5, -0.25, 1, 2, -1, 0.125
constexpr uint32_t kLight = 0x80300100;

// Stores the bit pattern, not a converted integer: 0.5f goes in as 0x3F000000, where a plain cast
// would write 0.
void PutFloat(uint32_t guestAddr, float value) { Memory::Write32(guestAddr, std::bit_cast<uint32_t>(value)); }

class GxPixelForwardingTest : public GxBridgeTest {
 public:
  void SetUp() override {
    GxBridgeTest::SetUp();
    Memory::Write32(kColor, 0x11223344);
    // The list's type is deduced from the first pair, so that one must be spelled out. Read as
    // signed 16-bit, 0xFF80 is -128 and 0xFC00 is -1024, while 0x00FF must stay 255 and not become
    // -1.
    for (const auto& [offset, value] : {std::pair{0u, 0xFF80u}, {2u, 0x00FFu}, {4u, 0xFC00u}, {6u, 0x03FFu}}) {
      Memory::Write16(kSigned + offset, static_cast<uint16_t>(value));
    }
    const float matrix[6] = {0.5f, -0.25f, 1, 2, -1, 0.125f};
    for (uint32_t i = 0; i < 6; ++i) PutFloat(kMatrix + 4 * i, matrix[i]);
    Memory::Write32(kLight + 0x0C, 0xA0B0C0D0);
    // Attenuation 1..6, position 7 8 9, and the direction as the console stores it: negated.
    for (uint32_t i = 0; i < 9; ++i) PutFloat(kLight + 0x10 + 4 * i, static_cast<float>(i + 1));
    // The nine floats above fill 0x10 to 0x33, so the direction starts at 0x34. Stored as 0.5, -2,
    // -1, it is expected back as -0.5 2 1.
    PutFloat(kLight + 0x34, 0.5f);
    PutFloat(kLight + 0x38, -2);
    PutFloat(kLight + 0x3C, -1);
  }
};
}  // namespace

TEST_F(GxPixelForwardingTest, EachOverrideForwardsItsNormalisedAndClampedArguments) {
  struct Case {
    std::function<void()> call;
    const char* forwarded;
  };
  // Flags become true for any nonzero value, even 0x100, whose low byte is zero. Alpha values keep
  // their low byte and are not clamped: 0x180 gives 128, not 255. The matrix exponent is read as a
  // signed byte, so 0xFE gives -2. The indirect setters clamp a stage of 20 to 15, where the plain
  // TEV setters refuse it.
  const Case cases[] = {
      {[] { GX__SetIndTexOrder_80038370(1, 255, 255); }, "GXSetIndTexOrder(1, 0, 0)"},
      {[] { GX__SetIndTexOrder_80038370(2, 3, 4); }, "GXSetIndTexOrder(2, 3, 4)"},
      {[] { GX__SetTevIndWarp_800384b0(20, 5, 2, 7, 3); }, "GXSetTevIndWarp(15, 3, true, true, 3)"},
      {[] { GX__SetTevIndWarp_800384b0(15, 3, 0, 0, 1); }, "GXSetTevIndWarp(15, 3, false, false, 1)"},
      {[] { GX__SetTevIndirect_800380c0(16, 4, 1, 2, 3, 4, 5, 9, 0, 1); },
       "GXSetTevIndirect(15, 3, 1, 2, 3, 4, 5, true, false, 1)"},
      {[] { GX__LoadLightObjImm_80036AE0(kLight, 4); },
       "GXLoadLightObjImm(#A0B0C0D0 attn [1 2 3 4 5 6] pos [7 8 9] dir [-0.5 2 1], 4)"},
      {[] { GX__SetIndTexMtx_80038130(5, kMatrix, 0xFE); }, "GXSetIndTexMtx(5, [0.5 -0.25 1; 2 -1 0.125], -2)"},
      {[] { GX__SetNumIndStages_80038440(2); }, "GXSetNumIndStages(2)"},
      {[] { GX__SetIndTexCoordScale_80038270(1, 2, 3); }, "GXSetIndTexCoordScale(1, 2, 3)"},
      {[] { GX__SetTevDirect_80038460(3); }, "GXSetTevDirect(3)"},
      {[] { GX__SetChanAmbColor_80036ba0(4, kColor); }, "GXSetChanAmbColor(4, #11223344)"},
      {[] { GX__SetChanMatColor_80036C80(1, kColor); }, "GXSetChanMatColor(1, #11223344)"},
      {[] { GX__SetNumChans_80036d60(2); }, "GXSetNumChans(2)"},
      {[] { GX__SetChanCtrl_80036D90(1, 5, 1, 0, 0x81, 2, 1); }, "GXSetChanCtrl(1, true, 1, 0, 129, 2, 1)"},
      {[] { GX__SetBlendMode_800390f0(1, 4, 5, 3); }, "GXSetBlendMode(1, 4, 5, 3)"},
      {[] { GX__SetColorUpdate_80039140(2); }, "GXSetColorUpdate(true)"},
      {[] { GX__SetAlphaUpdate_80039170(0); }, "GXSetAlphaUpdate(false)"},
      {[] { GX__SetZMode_800391A0(5, 3, 9); }, "GXSetZMode(true, 3, true)"},
      {[] { GX__SetZCompLoc_800391E0(0x100); }, "GXSetZCompLoc(true)"},
      {[] { GX__SetPixelFmt_80039210(1, 3); }, "GXSetPixelFmt(1, 3)"},
      {[] { GX__SetDither_800392C0(0); }, "GXSetDither(false)"},
      {[] { GX__SetDstAlpha_800392f0(7, 0x1FF); }, "GXSetDstAlpha(true, 255)"},
      {[] { GX__SetFog_80038c50(2, 1, 2, 0.5f, 4, kColor); }, "GXSetFog(2, 1, 2, 0.5, 4, #11223344)"},
      {[] { GX__SetAlphaCompare_800389F0(4, 0x180, 1, 6, 0x2FF); }, "GXSetAlphaCompare(4, 128, 1, 6, 255)"},
      {[] { GX__SetZTexture_80038a30(2, 0x11, 7); }, "GXSetZTexture(2, 17, 7)"},
      {[] { GX__SetCullMode_80035ac0(2); }, "GXSetCullMode(2)"},
      {[] { GX__SetCoPlanar_80035b10(3); }, "GXSetCoPlanar(true)"},
      {[] { GX__SetClipMode_80039f30(1); }, "GXSetClipMode(1)"},
      {[] { GX__SetNumTevStages_80038c20(16); }, "GXSetNumTevStages(16)"},
      {[] { GX__SetNumTevStages_80038c20(0); }, "GXSetNumTevStages(0)"},
      {[] { GX__SetTevOp_80038580(15, 4); }, "GXSetTevOp(15, 4)"},
      {[] { GX__SetTevOrder_80038ac0(2, 1, 0, 4); }, "GXSetTevOrder(2, 1, 0, 4)"},
      {[] { GX__SetTevColorIn_80038620(3, 15, 8, 10, 0); }, "GXSetTevColorIn(3, 15, 8, 10, 0)"},
      {[] { GX__SetTevAlphaIn_80038660(3, 7, 4, 5, 0); }, "GXSetTevAlphaIn(3, 7, 4, 5, 0)"},
      {[] { GX__SetTevColorOp_800386a0(15, 1, 2, 3, 4, 3); }, "GXSetTevColorOp(15, 1, 2, 3, true, 3)"},
      {[] { GX__SetTevAlphaOp_80038700(0, 0, 0, 0, 0, 1); }, "GXSetTevAlphaOp(0, 0, 0, 0, false, 1)"},
      {[] { GX__SetTevColor_80038760(3, kColor); }, "GXSetTevColor(3, #11223344)"},
      {[] { GX__SetTevColorS10_800387c0(2, kSigned); }, "GXSetTevColorS10(2, -128 255 -1024 1023)"},
      {[] { GX__SetTevKColor_80038830(3, kColor); }, "GXSetTevKColor(3, #11223344)"},
      {[] { GX__SetTevKColorSel_80038890(4, 0x1C); }, "GXSetTevKColorSel(4, 28)"},
      {[] { GX__SetTevKAlphaSel_800388e0(4, 0x1F); }, "GXSetTevKAlphaSel(4, 31)"},
      {[] { GX__SetTevSwapModeTable_80038970(3, 2, 2, 2, 3); }, "GXSetTevSwapModeTable(3, 2, 2, 2, 3)"},
      {[] { GX__SetTevSwapMode_80038930(3, 2, 1); }, "GXSetTevSwapMode(3, 2, 1)"},
  };
  for (const Case& c : cases) {
    // Without this, the lines of earlier cases would still be in the log and the match below would
    // fail.
    GxRecorder::Log().clear();
    c.call();
    // Matches a log of exactly one entry, so a call that forwards nothing, or forwards twice,
    // fails.
    EXPECT_THAT(GxRecorder::Log(), testing::ElementsAre(c.forwarded));
  }
}

TEST_F(GxPixelForwardingTest, ARefusedCallForwardsNothing) {
  // Keeps the expected refusals out of the test's output. The captured text is dropped because the
  // tests above already compare it.
  testing::internal::CaptureStderr();
  GX__SetTevOp_80038580(16, 0);
  GX__SetNumTevStages_80038c20(17);
  GX__LoadLightObjImm_80036AE0(0, 1);
  testing::internal::GetCapturedStderr();
  // The log is not cleared in this test, so it must already be empty when SetUp returns.
  EXPECT_THAT(GxRecorder::Log(), testing::IsEmpty());
}
