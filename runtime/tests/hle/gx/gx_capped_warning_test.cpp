// Bridge warnings a guest can repeat on every call: a few of each cause, then one line, each line whole.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_breakpoints.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_pixel_tev_overrides.h"
#include "hle/gx/gx_tex_load.h"
#include "hle/gx/gx_tex_obj_init.h"
#include "hle/gx/gx_transform_overrides.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "memory/memory.h"

namespace {
// Repeats calls with bad arguments and checks how many warning lines reach standard error. LinesOf
// captures the output of the repeated calls and keeps the bridge's own lines, which the tests then
// count and compare. A capped warning shows its first kCappedWarningsShown lines, then one closing
// line, then nothing. The number of calls must therefore stay above that cap plus one.
constexpr int kCalls = 40;
// Lies just below the guest's cached RAM at 0x80000000, so a write here faults.
constexpr uint32_t kUnmapped = 0x7FFFFF00;

// The bridge's lines among what `times` calls write to standard error (the memory layer reports faults apart).
std::vector<std::string> LinesOf(const std::function<void()>& call, int times) {
  // Capturing starts before the first call and ends when the text is fetched, so output from
  // elsewhere in the test stays out.
  testing::internal::CaptureStderr();
  for (int i = 0; i < times; ++i) call();
  std::istringstream text(testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("[gx] ")) lines.push_back(line);
  }
  return lines;
}

TEST_F(GxBridgeTest, EachRepeatedWarningIsShownAFewTimesThenSaysFurtherOnesAreNotShown) {
  struct Case {
    std::function<void()> call;
    const char* line;     // the start of each shown line
    const char* closing;  // the last line
  };
  // Many cases use the first value past a range: stage 16 where 0 to 15 exist, count 17 where 16
  // is the most, selector 4 where 0 to 3 exist. The TLUT range case needs 16 entries of 2 bytes,
  // so 0x817FFFF0 + 0x20 = 0x81800010 runs past the end of main RAM at 0x81800000.
  const Case cases[] = {
      {[] { GX__SetTevOp_80038580(16, 0); }, "[gx] TEV stage out of range: 16", "[gx] TEV stage: further"},
      {[] { GX__SetTevColorOp_800386a0(1, 0, 0, 0, 1, 4); }, "[gx] TEV register out of range: 4",
       "[gx] TEV register: further"},
      {[] { GX__SetTevSwapModeTable_80038970(4, 0, 1, 2, 3); }, "[gx] TEV swap selector out of range",
       "[gx] TEV swap selector: further"},
      {[] { GX__SetTevKColor_80038830(4, 0); }, "[gx] TEV konstant color out of range",
       "[gx] TEV konstant color: further"},
      {[] { GX__SetNumTevStages_80038c20(17); }, "[gx] GXSetNumTevStages: invalid count 17",
       "[gx] GXSetNumTevStages: further"},
      {[] { GX__LoadLightObjImm_80036AE0(0, 1); }, "[gx] GXLoadLightObjImm: invalid GXLightObj @0x00000000",
       "[gx] GXLoadLightObjImm: further"},
      {[] { GX__LoadTlut_80037810(0x80420000, 20); }, "[gx] GXLoadTlut: invalid TLUT index 20",
       "[gx] GXLoadTlut with an invalid TLUT index: further"},
      {[] { GX__InitTlutObj_800377e0(0x80420000, 0, 1, 16); }, "[gx] invalid TLUT data (oa=0x80420000)",
       "[gx] invalid TLUT data: further"},
      {[] { GX__InitTlutObj_800377e0(0x80420000, 0x80600000, 3, 16); }, "[gx] invalid TLUT format 0x3",
       "[gx] invalid TLUT format: further"},
      {[] { GX__InitTlutObj_800377e0(0x80420000, 0x817FFFF0, 1, 16); }, "[gx] invalid TLUT range (oa=0x80420000",
       "[gx] invalid TLUT range: further"},
      {[] { GX__SetTexCoordGen2_80034950(0, 1, 21, 30, 1, 125); }, "[gx] GXSetTexCoordGen2 invalid src=21",
       "[gx] GXSetTexCoordGen2 with an invalid source: further"},
      {[] { GX__GetProjectionv_80039aa0(kUnmapped); }, "[gx] GX write: memory error at 0x7fffff00",
       "[gx] GXGetProjectionv writes that fault: further"},
      {[] { GX__InitTexObjUserData_80037410(kUnmapped - 0x10, 1); }, "[gx] GXInitTexObjUserData: memory error at",
       "[gx] GX guest word writes that fault: further"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = LinesOf(c.call, kCalls);
    // Each cause needs its own counter: with a shared one, the first case would use up the cap and
    // later cases would print too few lines. The check is fatal because the loop below indexes the
    // lines.
    ASSERT_EQ(lines.size(), GxBridge::kCappedWarningsShown + 1u) << c.line;
    for (int i = 0; i < GxBridge::kCappedWarningsShown; ++i) EXPECT_TRUE(lines[i].starts_with(c.line)) << lines[i];
    // Compared whole, unlike the shown lines, whose ends carry details that the table leaves out.
    EXPECT_EQ(lines.back(), std::string(c.closing) + " warnings of this kind are not shown");
  }
}

// This note has no closing line: 40 calls leave exactly one line.
TEST_F(GxBridgeTest, TheBreakpointNoteIsShownOnce) {
  const std::vector<std::string> lines = LinesOf([] { GXEnableBreakPt_HLE(0x80001000); }, kCalls);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[gx] GXEnableBreakPt(0x80001000) ignored")) << lines[0];
}

TEST(GxCappedWarningTest, ACapPastItsLimitStaysQuietAndItsCountStaysPut) {
  GxBridge::CappedWarning warning{"test cause"};
  const std::vector<std::string> lines = LinesOf([&] { GxBridge::WarnCapped(warning, "line {}", 1); }, 1000);
  EXPECT_EQ(lines.size(), GxBridge::kCappedWarningsShown + 1u);
  // The count stops one past the cap, at the call that printed the closing line, instead of
  // reaching 1000. A count that kept growing could wrap around and start the warnings again.
  EXPECT_EQ(warning.log.calls.load(), GxBridge::kCappedWarningsShown + 1);
  ResetCappedLogs();
  // The reset also reaches this test's local warning, so the next call prints its line in full
  // again.
  EXPECT_EQ(LinesOf([&] { GxBridge::WarnCapped(warning, "line {}", 2); }, 1), std::vector<std::string>{"[gx] line 2"});
}
}  // namespace
