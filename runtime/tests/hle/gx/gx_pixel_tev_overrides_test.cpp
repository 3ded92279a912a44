// The TEV and light overrides refuse what would address past the layer's tables, with the message that says so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hle/gx/gx_pixel_tev_overrides.h"

namespace {
std::string ErrorsOf(const std::function<void()>& call) {
  testing::internal::CaptureStderr();
  call();
  return testing::internal::GetCapturedStderr();
}
}  // namespace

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
  for (const Case& c : cases) EXPECT_EQ(ErrorsOf(c.call), c.message);
}

TEST(GxTevOverridesTest, ALightObjectOutsideGuestMemoryLoadsNothing) {
  EXPECT_EQ(ErrorsOf([] { GX__LoadLightObjImm_80036AE0(0, 1); }),
            "[gx] GXLoadLightObjImm: invalid GXLightObj @0x00000000\n");
  EXPECT_EQ(ErrorsOf([] { GX__LoadLightObjImm_80036AE0(0x7FFFFFF0, 1); }),
            "[gx] GXLoadLightObjImm: invalid GXLightObj @0x7FFFFFF0\n");
}
