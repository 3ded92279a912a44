// The audio backend against a recording device: the sample swap, the queue cap, partial frames, gain and the
// device's failures.
#include "hle/audio/audio_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/recording_audio_output.h"
#include "support/substring_count.h"

namespace {
// `frameCount` frames of the two big-endian samples (left, right).
std::vector<uint8_t> BigEndianFrames(uint32_t frameCount, uint16_t first, uint16_t second) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < frameCount; ++i) {
    for (uint16_t sample : {first, second}) {
      // High byte first, as in guest memory: 0x0102 becomes 01 02 whatever the host's byte order.
      bytes.push_back(static_cast<uint8_t>(sample >> 8));
      bytes.push_back(static_cast<uint8_t>(sample));
    }
  }
  return bytes;
}

class AudioBackendTest : public testing::Test {
 protected:
  // 32000 Hz with two 16-bit channels is 128,000 bytes a second, the rate behind the byte counts
  // in these tests.
  void SetUp() override { ASSERT_TRUE(backend_.Init(32000, 2)); }

  test_support::RecordingAudioOutput output_;
  AudioBackend& backend_ = AudioBackend::Instance();
};

TEST_F(AudioBackendTest, ExchangesTheTwoSamplesOfEachFrameIntoHostOrder) {
  const std::vector<uint8_t> block = BigEndianFrames(160, 0x0102, 0x0304);
  ASSERT_TRUE(backend_.PushWiiAiSamplesBE16(block.data(), static_cast<uint32_t>(block.size())));
  ASSERT_EQ(output_.recorded.bytes.size(), 640u);
  // Two changes show at once. The second sample, 0x0304, moves to the front, and each sample is
  // stored low byte first, so 01 02 03 04 becomes 04 03 02 01.
  EXPECT_EQ((std::vector<uint8_t>(output_.recorded.bytes.begin(), output_.recorded.bytes.begin() + 8)),
            (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(output_.recorded.rate, 32000u);
  EXPECT_EQ(output_.recorded.channels, 2u);
}

TEST_F(AudioBackendTest, DropsABlockThatWouldPassTheHundredTwentyMillisecondCap) {
  // The methods whose names end in Locked expect the caller to hold this mutex, so the test takes
  // it for the whole body.
  std::lock_guard lock(backend_.mutex);
  // 128,000 bytes a second for 0.12 s is 15,360 bytes.
  EXPECT_EQ(backend_.QueueLimitBytesLocked(), 15360u);
  output_.recorded.queuedBytes = 15000;
  testing::internal::CaptureStderr();
  // 15000 + 640 = 15640 passes the cap. The second refusal in a row adds no second line, so a full
  // queue does not flood the log.
  EXPECT_FALSE(backend_.QueueHasCapacityLocked(640));
  EXPECT_FALSE(backend_.QueueHasCapacityLocked(640));
  // 15000 + 360 is exactly 15360: a block that just fills the queue is still accepted.
  EXPECT_TRUE(backend_.QueueHasCapacityLocked(360));
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(),
                                         "[audio] output queue full (15000/15360 bytes); dropping blocks to "
                                         "preserve continuity\n"),
            1);
  output_.recorded.queuedBytes = -1;
  // A negative queue size means the device could not tell how much it holds. The cap is then not
  // applied, even to a 1 MiB block.
  EXPECT_TRUE(backend_.QueueHasCapacityLocked(1 << 20));
}

TEST_F(AudioBackendTest, ADroppedBlockStillReportsSuccess) {
  output_.recorded.queuedBytes = 15000;
  const std::vector<uint8_t> block = BigEndianFrames(160, 1, 2);
  testing::internal::CaptureStderr();
  // A full queue is not a failure of the device, so the caller gets true although nothing was
  // written; only the recorded bytes show the drop.
  EXPECT_TRUE(backend_.PushWiiAiSamplesBE16(block.data(), 640));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(output_.recorded.bytes.empty());
  // The same queue takes 360 bytes, so the drop depended on the size of the block and left the
  // backend working.
  EXPECT_TRUE(backend_.PushWiiAiSamplesBE16(block.data(), 360));
  EXPECT_EQ(output_.recorded.bytes.size(), 360u);
}

TEST_F(AudioBackendTest, IgnoresATrailingHalfFrameAndRefusesEmptyInput) {
  std::vector<uint8_t> block = BigEndianFrames(1024, 7, 8);
  block.push_back(0x11);
  block.push_back(0x22);
  // 4098 bytes are 1024 whole frames and two bytes more. The rest is cut off, since sending half a
  // frame would shift left and right for everything after it.
  ASSERT_TRUE(backend_.PushWiiAiSamplesBE16(block.data(), 4098));
  EXPECT_EQ(output_.recorded.bytes.size(), 4096u);
  // One byte holds no whole frame, so nothing is left to play and the call reports failure, as it
  // does for a null pointer or a zero length.
  EXPECT_FALSE(backend_.PushWiiAiSamplesBE16(block.data(), 1));
  EXPECT_FALSE(backend_.PushWiiAiSamplesBE16(nullptr, 4));
  EXPECT_FALSE(backend_.PushWiiAiSamplesBE16(block.data(), 0));
}

TEST_F(AudioBackendTest, VolumeIsClampedAndMuteKeepsTheStoredVolume) {
  struct Case {
    float volume;
    float gain;
  };
  for (const Case& c : {Case{-0.5f, 0.0f}, Case{2.0f, 1.0f}, Case{0.25f, 0.25f}}) {
    backend_.SetMasterVolume(c.volume);
    // The lock lives for one pass of the loop, so it is released before the next SetMasterVolume;
    // a setter taking the same mutex would otherwise deadlock.
    std::lock_guard lock(backend_.mutex);
    EXPECT_EQ(backend_.EffectiveGainLocked(), c.gain) << c.volume;
  }
  backend_.SetMuted(true);
  {
    std::lock_guard lock(backend_.mutex);
    // Mute acts on the effective gain alone. The stored volume is still 0.25, the last case of the
    // loop, and returns when mute is lifted.
    EXPECT_EQ(backend_.EffectiveGainLocked(), 0.0f);
  }
  backend_.SetMuted(false);
  std::lock_guard lock(backend_.mutex);
  EXPECT_EQ(backend_.EffectiveGainLocked(), 0.25f);
}

TEST_F(AudioBackendTest, GainScalesTheSamplesAsTheyAreConverted) {
  backend_.SetMasterVolume(0.5f);
  const std::vector<uint8_t> half = BigEndianFrames(1, 1000, 0x8000);  // 1000 and −32768
  // Halved and exchanged: −32768 gives −16384 and comes first, then 1000 gives 500.
  ASSERT_TRUE(backend_.PushWiiAiSamplesBE16(half.data(), 4));
  const int16_t host[] = {-3, 301};
  // This entry point takes samples already in host order and does not exchange them. −1.5 rounds
  // to −2 and 150.5 to 151.
  ASSERT_TRUE(backend_.PushSamplesLE16(host, 2));
  backend_.SetMuted(true);
  // A muted block is still sent, as zeros, so the device's queue keeps its timing.
  ASSERT_TRUE(backend_.PushWiiAiSamplesBE16(half.data(), 4));
  EXPECT_EQ(output_.recorded.Samples(), (std::vector<int16_t>{-16384, 500, -2, 151, 0, 0}));  // halves away from 0
}

// The device still holds the last two frames (8 bytes) unplayed at each change: they are replaced at the new gain,
// the frames before them, already played, are not.
TEST_F(AudioBackendTest, AVolumeChangeOrMuteRescalesWhatIsQueuedAndNotYetPlayed) {
  const std::vector<uint8_t> played = BigEndianFrames(2, 1000, 0xFC18);  // 1000 and −1000
  const std::vector<uint8_t> queued = BigEndianFrames(2, 301, 0x7FFF);
  ASSERT_TRUE(backend_.PushWiiAiSamplesBE16(played.data(), 8));
  ASSERT_TRUE(backend_.PushWiiAiSamplesBE16(queued.data(), 8));
  // Tells the backend that 8 of the 16 bytes sent are still waiting, which sets the border between
  // the frames it may replace and those it may not.
  output_.recorded.queuedBytes = 8;
  const std::vector<int16_t> before = {-1000, 1000, -1000, 1000};
  // The queued frames are stored exchanged, so 32767 precedes 301 in the output.
  backend_.SetMasterVolume(0.5f);  // halves away from zero: 301 → 151, 32767 → 16384
  std::vector<int16_t> expected = before;
  expected.insert(expected.end(), {16384, 151, 16384, 151});
  EXPECT_EQ(output_.recorded.Samples(), expected);
  backend_.SetMuted(true);
  expected = before;
  expected.insert(expected.end(), {0, 0, 0, 0});
  EXPECT_EQ(output_.recorded.Samples(), expected);
  backend_.SetMuted(false);
  // After the mute the queue holds only zeros, yet the full values come back. That works only if
  // the backend keeps the unscaled samples and applies each gain to those; doubling the halved 151
  // would give 302, not 301.
  backend_.SetMasterVolume(1.0f);
  expected = before;
  expected.insert(expected.end(), {32767, 301, 32767, 301});
  EXPECT_EQ(output_.recorded.Samples(), expected);
  // A setting that leaves the gain as it is does not touch the queue.
  const uint32_t replaced = output_.recorded.replaceCount;
  // 1.5 is clamped to 1.0, the gain already in force, so there is nothing to replace.
  backend_.SetMasterVolume(1.5f);
  EXPECT_EQ(output_.recorded.replaceCount, replaced);
}

TEST(AudioBackendVolume, AVolumeSetBeforeTheDeviceOpensAppliesToItsFirstBlock) {
  test_support::RecordingAudioOutput output;
  AudioBackend& backend = AudioBackend::Instance();
  // Set while no device is open: the volume belongs to the backend and must survive the Init that
  // follows.
  backend.SetMasterVolume(0.0f);
  ASSERT_TRUE(backend.Init(32000, 2));
  const std::vector<uint8_t> block = BigEndianFrames(2, 0x1234, 0x4321);
  ASSERT_TRUE(backend.PushWiiAiSamplesBE16(block.data(), 8));
  EXPECT_EQ(output.recorded.Samples(), (std::vector<int16_t>{0, 0, 0, 0}));
}

// Without a device the backend tries once a second; the calls in between fail without reaching the device. The
// first failure is printed, the later ones only counted, and the count printed once a minute.
TEST(AudioBackendDevice, AFailedOpenIsRetriedOnceASecondAndOnlyItsFirstFailureIsPrinted) {
  test_support::RecordingAudioOutput output;
  AudioBackend& backend = AudioBackend::Instance();
  output.recorded.failOpen = true;
  const std::vector<uint8_t> block = BigEndianFrames(2, 1, 2);
  testing::internal::CaptureStderr();
  // The clock stands still, so only the first of these calls reaches the device; the others and
  // the push below fail on their own.
  for (int call = 0; call < 200; ++call) EXPECT_FALSE(backend.Init(32000, 2));
  EXPECT_FALSE(backend.PushWiiAiSamplesBE16(block.data(), 8));
  EXPECT_EQ(output.recorded.attemptCount, 1u);
  // One millisecond short of the retry interval, still no new attempt.
  test_support::AdvanceAudioClock(std::chrono::milliseconds(999));
  EXPECT_FALSE(backend.Init(32000, 2));
  EXPECT_EQ(output.recorded.attemptCount, 1u);
  // Two minutes of calls, 200 a second.
  for (int call = 0; call < 24'000; ++call) {
    // The first step brings the clock to 1004 ms and the second attempt, after which one follows
    // every 200 calls. The 120 seconds hold 120 attempts, 121 with the first.
    test_support::AdvanceAudioClock(std::chrono::milliseconds(5));
    EXPECT_FALSE(backend.Init(32000, 2));
  }
  EXPECT_EQ(output.recorded.attemptCount, 121u);
  EXPECT_EQ(backend.openAttempts, 121u);
  std::string err = testing::internal::GetCapturedStderr();
  // The first failure has its own line. The 120 counted ones fill two reports of 60 exactly, so
  // none is left over here.
  EXPECT_EQ(err,
            "[audio] SDL_OpenAudioDeviceStream failed: no device for the test\n"
            "[audio] still no audio device: 60 more open attempts failed since the last report\n"
            "[audio] still no audio device: 60 more open attempts failed since the last report\n");
  // The guest's audio stop reports what is counted so far.
  test_support::AdvanceAudioClock(std::chrono::seconds(1));
  testing::internal::CaptureStderr();
  // One more failed attempt, counted without a line of its own until the report is asked for.
  EXPECT_FALSE(backend.Init(32000, 2));
  backend.ReportOpenFailures();
  // The first report sets the count back to zero, so this one prints nothing.
  backend.ReportOpenFailures();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[audio] still no audio device: 1 more open attempt failed since the last report\n");
}

// A device that appears is taken at the next attempt, a second at most after the last one, or at once when it is
// announced; its return is said once, and a later failure is news again.
TEST(AudioBackendDevice, ADeviceThatAppearsIsOpenedWithinASecondOrAtOnceWhenAnnounced) {
  test_support::RecordingAudioOutput output;
  AudioBackend& backend = AudioBackend::Instance();
  const std::vector<uint8_t> block = BigEndianFrames(2, 1, 2);
  struct Case {
    const char* name;
    bool announced;
    // Measured from the failed attempt, so it includes the 300 ms that pass before the device
    // appears.
    std::chrono::milliseconds wait;  // after the failed attempt, before the device is there
  };
  for (const Case& c : {Case{"unannounced", false, std::chrono::milliseconds(1000)},
                        Case{"announced", true, std::chrono::milliseconds(0)}}) {
    SCOPED_TRACE(c.name);
    // Closes the device of the previous case and also lifts the wait, so the Init below reaches
    // the device at once and its failure is printed afresh.
    backend.Shutdown();
    output.recorded.failOpen = true;
    output.recorded.attemptCount = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend.Init(32000, 2));
    test_support::AdvanceAudioClock(std::chrono::milliseconds(300));
    output.recorded.failOpen = false;
    output.recorded.announced = c.announced;
    if (!c.announced) {
      // The device is there but nobody said so, and only 300 ms have passed: the call fails
      // without trying.
      EXPECT_FALSE(backend.Init(32000, 2));
      // 300 + 700 ms completes the second. The announced case skips this branch and opens at 300
      // ms.
      test_support::AdvanceAudioClock(c.wait - std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(backend.Init(32000, 2));
    EXPECT_TRUE(backend.PushWiiAiSamplesBE16(block.data(), 8));
    // The device is already open, so this Init succeeds without another attempt and the count
    // stays at two.
    EXPECT_TRUE(backend.Init(32000, 2));
    EXPECT_EQ(output.recorded.attemptCount, 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[audio] SDL_OpenAudioDeviceStream failed: no device for the test\n"
              "[audio] audio device opened after 1 failed attempt; sound resumes\n");
  }
  // One 8-byte block from each of the two cases.
  EXPECT_EQ(output.recorded.bytes.size(), 16u);
  // Lost, then not there: the next open is tried at once and its failure printed.
  output.recorded.lost = true;
  output.recorded.failOpen = true;
  testing::internal::CaptureStderr();
  // The push that finds the device gone still reports success; the block is dropped.
  EXPECT_TRUE(backend.PushWiiAiSamplesBE16(block.data(), 8));
  EXPECT_FALSE(backend.Init(32000, 2));
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(),
                    "[audio] SDL_OpenAudioDeviceStream failed: no device for the test\n"),
            1);
  // Two attempts from the announced case and one now. No time has passed since the loss, so losing
  // a device does not start the one-second wait.
  EXPECT_EQ(output.recorded.attemptCount, 3u);
}

TEST(AudioBackendDevice, ALostDeviceDropsTheBlockAndIsOpenedAgainByTheNextInit) {
  test_support::RecordingAudioOutput output;
  AudioBackend& backend = AudioBackend::Instance();
  ASSERT_TRUE(backend.Init(32000, 2));
  output.recorded.lost = true;
  const std::vector<uint8_t> block = BigEndianFrames(2, 1, 2);
  testing::internal::CaptureStderr();
  // Losing the device is handled like a full queue: the block is gone, the caller sees success,
  // and a line tells of the loss.
  EXPECT_TRUE(backend.PushWiiAiSamplesBE16(block.data(), 8));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[audio] audio device lost"), std::string::npos);
  EXPECT_TRUE(output.recorded.bytes.empty());
  // The push has closed the lost device, so Init opens a new one instead of reporting the old one
  // as ready; openCount goes from one to two.
  EXPECT_TRUE(backend.Init(32000, 2));
  EXPECT_EQ(output.recorded.openCount, 2u);
  EXPECT_TRUE(backend.PushWiiAiSamplesBE16(block.data(), 8));
  EXPECT_EQ(output.recorded.bytes.size(), 8u);
}
}  // namespace
