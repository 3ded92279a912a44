// The frame step: the sample mapping, the bounded capture, and a run recorded to a tape then replayed from it.
#include "hle/wpad/frame_step.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "hle/netplay/input_tape.h"
#include "hle/vi/display_frames.h"
#include "hle/wpad/kpad_replacements.h"
#include "hle/wpad/motion_plus.h"
#include "hle/wpad/status_writers.h"
#include "hle/wpad/wiimote_fixture.h"
#include "support/tape_environment.h"
#include "support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
namespace Tape = Quenbrisk::Netplay::InputTape;
using test_support::ScopedEnvironment;
using TorvikWiimote::Sample;

constexpr uint32_t kBuffer = 0x80200000;
constexpr uint32_t kError = 0x80220000;

// The matrix counts 1 to 9 row by row, so m[2][1] is 1 + 6 + 1 = 8, and the fields below go on
// from 10 to 22. With no number used twice, a dropped, repeated or swapped field shows up as a
// wrong value at its index.
Sample NumberedSample() {
  Sample sample;
  sample.buttons = 0x0C10;
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 3; ++column) sample.orientation.m[row][column] = 1.0 + 3.0 * row + column;
  }
  sample.angularVelocity = {10, 11, 12};
  sample.motionPlusAngle = {13, 14, 15};
  sample.acceleration = {16, 17, 18};
  sample.duration = 19;
  sample.pointer[0] = 20;
  sample.pointer[1] = 21;
  sample.roll = 22;
  sample.pointerValid = true;
  return sample;
}

// Empty and not derived from std::exception, so a handler for standard exceptions cannot catch it
// on its way to the test.
struct TapeEnded {};
[[noreturn]] void ThrowTapeEnded() { throw TapeEnded{}; }

class FrameStepTest : public WiimoteTest {
 protected:
  // The frame count and the capture are globals that outlive a test, so both are reset here. The
  // run-end handler throws, which turns the end of a tape into something the test can expect.
  void SetUp() override {
    WiimoteTest::SetUp();
    g_gxFrameCount = 0;
    TorvikWiimote::g_capture = {};
    TorvikWiimote::InstallRunEnd({&ThrowTapeEnded});
  }
  // Runs after tests that opened no tape and after the replay test has already finished its own,
  // so Finish has to accept being called with nothing open.
  void TearDown() override { Tape::Finish(); }

  std::string TapePath() const { return (folder_.path() / "run.tape").string(); }

  // One displayed frame: the game reads its remote once; Z (A) is held on every third frame.
  std::vector<uint8_t> ReadFrame(int32_t frame) {
    g_gxFrameCount = frame;
    HostState().keys[SDL_SCANCODE_Z] = frame % 3 == 0 ? 1 : 0;
    // The frame lengths alternate, and the replay loop never moves the clock, so matching records
    // there cannot come from the clock alone.
    Advance(frame % 2 == 0 ? 16ms : 21ms);
    EXPECT_GE(KPADReadEx_HLE(0, kBuffer, 16, kError), 1) << frame;
    return Bytes(kBuffer, TorvikWiimote::kKpadStatusBytes);
  }

  test_support::TempFolder folder_;
  test_support::NoTapeEnvironment noTape_;
};

TEST_F(FrameStepTest, SamplesMapToNumberedValuesAndBackWithoutTheirMotionPlusBlock) {
  Sample sample = NumberedSample();
  // A nonzero block and a set flag go in, so the zeros checked after the restore show that the
  // mapping drops them.
  sample.motionPlusBlock[0] = 7;
  sample.motionPlusValid = true;
  const Quenbrisk::Netplay::MotionSample motion = TorvikWiimote::MapSample(sample);
  EXPECT_EQ(motion.word, 0x0C10u);
  // Index i must hold i + 1: the roll, 22, belongs at index 21.
  for (size_t i = 0; i < motion.values.size(); ++i) EXPECT_EQ(motion.values[i], static_cast<double>(i + 1)) << i;
  EXPECT_EQ(motion.pointerValid, 1);

  const Sample restored = TorvikWiimote::RestoreMappedSample(motion);
  // Mapping the restored sample a second time compares all the mapped fields at once.
  EXPECT_EQ(TorvikWiimote::MapSample(restored), motion);
  EXPECT_FALSE(restored.motionPlusValid);
  EXPECT_EQ(restored.motionPlusBlock[0], 0u);
}

TEST_F(FrameStepTest, CaptureHoldsAtMost128SamplesAndOnlyWhileRecordingOrOnline) {
  TorvikWiimote::CaptureMappedSample(NumberedSample());
  EXPECT_TRUE(TorvikWiimote::g_capture.samples.empty());
  HostState().recording = true;
  // Fills the window exactly to its limit; the next sample is the first one refused.
  for (int i = 0; i < 128; ++i) TorvikWiimote::CaptureMappedSample(NumberedSample());
  try {
    TorvikWiimote::CaptureMappedSample(NumberedSample());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Motion capture backlog exceeds the bounded sample window");
  }
  // The refused sample must not have been added before the throw.
  EXPECT_EQ(TorvikWiimote::g_capture.samples.size(), 128u);
}

// Records twelve frames, then clears the remote and the keys and reads the same frames from the
// tape. The status record and the solver hash are compared frame by frame, so a failure names the
// first frame that diverged.
TEST_F(FrameStepTest, ARecordedRunReplaysWithTheSameRecordsAndSolverHashes) {
  constexpr int32_t kFrames = 12;
  SetUpMotionPlus();
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint64_t> hashes;
  // Capturing starts before the recording, so the text checked at the end holds the messages of
  // both runs.
  testing::internal::CaptureStderr();
  {
    ScopedEnvironment record("TORVIK_INPUT_RECORD", TapePath());
    Tape::InitializeFromEnvironment();
    HostState().recording = true;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      records.push_back(ReadFrame(frame));
      hashes.push_back(TorvikWiimote::g_solverHash);
      // The sequence counts from 0: after the read of frame 0 it is still 0.
      EXPECT_EQ(TorvikWiimote::g_capture.sequence, static_cast<uint64_t>(frame));
    }
    // The tape has to be closed before the replay opens the same path.
    Tape::Finish();
  }
  // A hash still at its starting value would mean no solver result was folded in, and the
  // comparison during the replay would prove nothing.
  EXPECT_NE(hashes.front(), TorvikWiimote::kFnvOffsetBasis);

  Local() = TorvikWiimote::Remote{};
  HostState().recording = false;
  HostState().replaying = true;
  // No key is held during the replay, so the A presses of frames 0, 3, 6 and 9 have to come from
  // the tape.
  HostState().keys = {};
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", TapePath());
  Tape::InitializeFromEnvironment();
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    g_gxFrameCount = frame;
    EXPECT_GE(KPADReadEx_HLE(0, kBuffer, 16, kError), 1) << frame;
    EXPECT_EQ(Bytes(kBuffer, TorvikWiimote::kKpadStatusBytes), records[frame]) << frame;
    EXPECT_EQ(TorvikWiimote::g_solverHash, hashes[frame]) << frame;
  }
  // The tape holds frames 0 to 11. This thirteenth read finds no batch, and the handler's
  // exception must pass through the read.
  g_gxFrameCount = kFrames;
  EXPECT_THROW(KPADReadEx_HLE(0, kBuffer, 16, kError), TapeEnded);
  // The window-close exit finishes the tape after the message.
  Tape::Finish();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("first MotionPlus solver output difference"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("[quenbrisk] motion input playback completed\n"
                            "[quenbrisk] MotionPlus comparison: 0 differing batches\n"
                            "[quenbrisk] motion tape closed after 12 batches\n"))
      << err;
}
}  // namespace
