// The display copy's order of work, the frame start's retry, and the draw-done and synchronisation overrides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../vi/vi_fixture.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_init.h"
#include "hle/vi/display_frames.h"
#include "memory/memory.h"
#include "support/gx_api_recorder.h"

using testing::ElementsAre;

namespace {
// The fixture swaps the renderer's API and the frame hooks for versions that append to one shared
// log, so the order between the two kinds of call can be checked as a single list. The overrides
// are then called directly, and the tests read that log, the frame globals and the flags in guest
// memory. This variable is the switch by which a test makes the begin hook fail.
bool g_beginSucceeds = true;

// The entries are matched to the hooks by position, so their order must follow the struct. Those
// with an empty body leave no trace in the log, and the size hook reports 0 x 0.
constexpr ViHle::FrameHooks kLoggingHooks{
    [] { GxRecorder::Append("pump events"); },
    [] {
      GxRecorder::Append("begin frame");
      return g_beginSucceeds;
    },
    [] { GxRecorder::Append("end frame"); },
    [](uint64_t, uint64_t) { GxRecorder::Append("present schedule"); },
    [](bool) {},
    [](int32_t* width, int32_t* height) { *width = *height = 0; },
    [] { GxRecorder::Append("overlay"); },
    [] { return false; },
    [] {},
    [](const GXRenderModeObj*) {},
};

class GxFrameBoundaryTest : public ViTest {
 public:
  void SetUp() override {
    ViTest::SetUp();
    // A test that makes the begin fail leaves the global false, so it is set again for each test.
    g_beginSucceeds = true;
    InitializeVi();
  }

  GxRecorder::ScopedRecordingGx gx_;
  // Declared after the recorder, so it is destroyed first: the hooks are put back while the
  // recorder they append to is still in place.
  ViHle::ScopedFrameHooks hooks_{kLoggingHooks};
};
}  // namespace

TEST_F(GxFrameBoundaryTest, ADisplayCopyWithNoFrameOpenOpensOneAndPresentsItInOrder) {
  // The counter is a global that earlier tests may have moved, so only its growth by one is
  // checked.
  const int32_t frames = g_gxFrameCount;
  GX__CopyDisp_800363b0(0x80600000, 1);
  EXPECT_EQ(g_gxFrameCount, frames + 1);
  const std::vector<std::string>& log = GxRecorder::Log();
  // Guards the slice below, which would run past the end of a shorter log. Entries after the
  // eighth are allowed and not compared.
  ASSERT_GE(log.size(), 8u);
  EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 8),
              ElementsAre("pump events", "begin frame", "GXDrawDone()", "GXCopyDisp(xfb, true)",
                          "tessera_wait_for_frame_worker()", "overlay", "present schedule", "end frame"));
  EXPECT_EQ(Vi().xfbReady, false) << "cleared by the present";
}

TEST_F(GxFrameBoundaryTest, ADisplayCopyToAddressZeroCopiesWithoutADestinationAndStillCounts) {
  // With a frame already open the copy must not pump events or begin another, so the log starts
  // directly with the draw done.
  g_tesseraFrameActive = true;
  const int32_t frames = g_gxFrameCount;
  GX__CopyDisp_800363b0(0, 0);
  EXPECT_EQ(g_gxFrameCount, frames + 1);
  EXPECT_EQ(GxRecorder::Log()[0], "GXDrawDone()");
  // Address 0 becomes a null destination, and the second argument 0 becomes false for the clear.
  EXPECT_EQ(GxRecorder::Log()[1], "GXCopyDisp(null, false)");
}

TEST_F(GxFrameBoundaryTest, AnExpiredFrameStartLeavesTheFrameClosed) {
  g_beginSucceeds = false;
  testing::internal::CaptureStderr();
  // The begin hook refuses each attempt, so the call comes back only once its limit of 5 has run
  // out.
  BeginNextTesseraFrameWithRetry(5);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(g_tesseraFrameActive);
  // The pattern must match the whole captured text, so exactly one line may be printed. The
  // attempts depend on timing and n on earlier expiries, hence any number is accepted for them.
  EXPECT_THAT(err, testing::MatchesRegex("\\[gx\\] BeginTesseraFrame retry EXPIRED after [0-9]+ attempts; frame "
                                         "remains inactive \\(n=[0-9]+\\)\n"));
}

TEST(GxFrameStartLogTest, ExpiriesAreLoggedForTheFirst256AndThenEvery256th) {
  std::vector<uint32_t> logged;
  for (uint32_t n = 0; n < 1000; ++n) {
    // n counts from 0, and n + 1 is stored as the ordinal of the expiry: n = 256 is the 257th.
    if (GxBridge::LogsExpiredBegin(n)) logged.push_back(n + 1);
  }
  ASSERT_EQ(logged.size(), 256u + 3u);
  // The ordinals rise and start at 1 or above, so finding 256 in the 256th place proves that none
  // before it was skipped. Of the later ones 257, 513 and 769 fall below 1000.
  EXPECT_EQ(logged[255], 256u);
  EXPECT_THAT(std::vector<uint32_t>(logged.begin() + 256, logged.end()), ElementsAre(257u, 513u, 769u));
}

TEST_F(GxFrameBoundaryTest, DrawDoneMarksTheGuestFlagsDone) {
  GX__Init_80031de0(0x80500000, 0x40000);
  // Cleared first, so that the bit found afterwards was set by the draw done and not by the
  // initialisation. Only bit 8 is compared, as other flags may be set too.
  Memory::Write16(GxData::kBlock + GxData::kPeFlags, 0);
  GX__DrawDone_800350e0();
  EXPECT_EQ(Memory::Read8(GxData::kDrawDone), 1u);
  EXPECT_EQ(Memory::Read16(GxData::kBlock + GxData::kPeFlags) & 8, 8u);
}

// The points where the game knows the GPU has caught up are where the copies it may read reach guest RAM.
TEST_F(GxFrameBoundaryTest, DrawDoneAndTheDrawSyncTokenWriteTheCopiesTheGameMayRead) {
  GX__Init_80031de0(0x80500000, 0x40000);
  GxRecorder::Log().clear();
  GX__DrawDone_800350e0();
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXDrawDone()", "tessera_flush_efb_copies_to_ram()"));
  GxRecorder::Log().clear();
  // Setting the token logs the flush alone: no draw done is issued for it.
  GX__SetDrawSync_80035020(7);
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("tessera_flush_efb_copies_to_ram()"));
}

TEST_F(GxFrameBoundaryTest, DrawSyncClearsADirtyStateWordAndTheSyncField) {
  GX__Init_80031de0(0x80500000, 0x40000);
  // Both fields start with non-zero values, so reading 0 later shows a real write. The token 7
  // does not end up in the sync field.
  Memory::Write32(GxData::kBlock + GxData::kDirtyState, 0x3F);
  Memory::Write16(GxData::kBlock + GxData::kSyncField, 0x1234);
  GX__SetDrawSync_80035020(7);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + GxData::kDirtyState), 0u);
  EXPECT_EQ(Memory::Read16(GxData::kBlock + GxData::kSyncField), 0u);
}

TEST_F(GxFrameBoundaryTest, PixModeSyncStillReachesTheLayerBeforeGXInit) {
  // GX__Init is deliberately not called here, and the call must be passed on all the same.
  GX__PixModeSync_800351b0();
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXPixModeSync()"));
}
