// The keyboard-and-mouse frame step on a hand-moved guest clock and fake host input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "hle/wpad/motion_steps.h"
#include "hle/wpad/wiimote_fixture.h"

namespace {
using namespace std::chrono_literals;
using TorvikWiimote::StepLive;

constexpr double kDegree = std::numbers::pi / 180;

class LiveMotionTest : public WiimoteTest {
 protected:
  void SetUp() override {
    WiimoteTest::SetUp();
    HostState().mouse.x = 400;  // the centre of the 800 × 600 window
    HostState().mouse.y = 300;
  }
  const TorvikWiimote::Sample& Newest() { return Local().samples[0]; }
};

TEST_F(LiveMotionTest, SampleCountsAndDurationsFollowTheFrameLength) {
  struct Case {
    std::chrono::nanoseconds frame;
    uint32_t count;
    double duration;
  };
  // The first step assumes 1/60 s; 200 ms is clamped to 0.1 s and limited to 16; 2 ms still makes one 5 ms sample.
  const Case cases[] = {{0ns, 3, (1.0 / 60) / 3}, {200ms, 16, 0.1 / 16}, {2ms, 1, 0.005}, {20ms, 4, 0.005}};
  for (const Case& c : cases) {
    Advance(c.frame);
    EXPECT_EQ(StepLive(16), c.count) << c.frame.count();
    EXPECT_EQ(Local().sampleCount, c.count);
    for (uint32_t i = 0; i < c.count; ++i) EXPECT_DOUBLE_EQ(Local().samples[i].duration, c.duration) << i;
  }
}

TEST_F(LiveMotionTest, ARestingRemoteAimedAtTheCentreReadsGravityAndTheCentre) {
  StepLive(16);
  for (uint32_t i = 0; i < Local().sampleCount; ++i) {
    const TorvikWiimote::Sample& sample = Local().samples[i];
    EXPECT_EQ(sample.acceleration, (TorvikMotion::Vec{0.0, -1.0, 0.0})) << i;
    EXPECT_TRUE(sample.pointerValid);
    EXPECT_EQ(sample.pointer[0], 0.0);
    EXPECT_EQ(sample.pointer[1], 0.0);
  }
}

TEST_F(LiveMotionTest, TheMousePointerIsAimedAtOverTheFrame) {
  HostState().mouse.x = 800;  // right edge: 20 degrees
  HostState().mouse.y = 450;  // halfway down: pointer y 0.5
  StepLive(16);
  EXPECT_DOUBLE_EQ(Local().yaw, 20 * kDegree);
  EXPECT_NEAR(Newest().pointer[0], 1.0, 1e-12);
  EXPECT_NEAR(Newest().pointer[1], 0.5 / std::cos(20 * kDegree), 1e-12);  // pitch seen through the yaw
  EXPECT_TRUE(Newest().pointerValid);
  // The oldest sample is a third of the way there.
  EXPECT_NEAR(std::atan2(-Local().samples[2].orientation.m[0][2], Local().samples[2].orientation.m[2][2]),
              20 * kDegree / 3, 1e-12);
}

TEST_F(LiveMotionTest, TiltingWrapsYawThroughTheBackAndClampsPitch) {
  HostState().keys[SDL_SCANCODE_LSHIFT] = 1;
  HostState().motion[0] = 1000;
  StepLive(16);  // tilt mode comes on; this read's motion is not applied
  EXPECT_TRUE(Local().tiltMode);
  EXPECT_EQ(HostState().relativeModes, std::vector<bool>{true});
  EXPECT_EQ(Local().yaw, 0.0);

  Local().yaw = 179 * kDegree;
  Local().previousOrientation = TorvikWiimote::Orientation(Local().yaw, 0, 0);
  HostState().motion[0] = static_cast<float>(2 / 0.35);  // two degrees right
  HostState().motion[1] = -100000;                       // far up
  Advance(16ms);
  const uint32_t count = StepLive(16);
  EXPECT_NEAR(Local().yaw, -179 * kDegree, 1e-9);
  EXPECT_EQ(Local().pitch, 1.4835298641951802);
  for (uint32_t i = 0; i < count; ++i) {
    const TorvikWiimote::Mat3& r = Local().samples[i].orientation;
    // Facing away from the screen all the way (through 180 degrees, never through 0).
    EXPECT_LT(r.m[2][2] / std::cos(std::asin(-r.m[1][2])), -0.99) << i;
    EXPECT_FALSE(Local().samples[i].pointerValid) << i;
  }
}

TEST_F(LiveMotionTest, LeavingTiltPutsTheCursorWhereTheRemotePoints) {
  HostState().keys[SDL_SCANCODE_LSHIFT] = 1;
  StepLive(16);
  HostState().keys[SDL_SCANCODE_LSHIFT] = 0;
  Advance(16ms);
  StepLive(16);
  EXPECT_FALSE(Local().tiltMode);
  EXPECT_EQ(HostState().relativeModes, (std::vector<bool>{true, false}));
  ASSERT_EQ(HostState().warps.size(), 1u);
  EXPECT_EQ(HostState().warps[0], std::make_pair(400.0f, 300.0f));
  EXPECT_NEAR(Local().pointerBlendSeconds, 0.25 - 0.016, 1e-9);
}

TEST_F(LiveMotionTest, WheelRollsAndRecenterLevels) {
  Local().wheelNotches = 2;
  StepLive(16);
  EXPECT_DOUBLE_EQ(Local().roll, 24 * kDegree);
  EXPECT_DOUBLE_EQ(Newest().roll, 24 * kDegree);
  EXPECT_EQ(Local().wheelNotches, 0.0);

  HostState().keys[SDL_SCANCODE_R] = 1;
  Advance(16ms);
  StepLive(16);
  EXPECT_EQ(Local().roll, 0.0);
  EXPECT_EQ(Newest().roll, 0.0);
}

TEST_F(LiveMotionTest, RecenterWhileTiltingRestartsFromLevelPlusTheFramesMotion) {
  HostState().keys[SDL_SCANCODE_LSHIFT] = 1;
  StepLive(16);
  Local().yaw = 0.5;
  Local().pitch = -0.2;
  HostState().keys[SDL_SCANCODE_R] = 1;
  HostState().motion[0] = 10;
  HostState().motion[1] = 20;
  Advance(16ms);
  StepLive(16);
  EXPECT_DOUBLE_EQ(Local().yaw, 10 * 0.006108652381980153);
  EXPECT_DOUBLE_EQ(Local().pitch, -20 * 0.006108652381980153);
}

TEST_F(LiveMotionTest, ShakeOscillatesTheAccelerometer) {
  HostState().keys[SDL_SCANCODE_SPACE] = 1;
  StepLive(16);
  EXPECT_EQ(Local().shakeStart, 0.0);
  const double v = std::sin(Local().elapsedSeconds * 37.69911184307752);
  EXPECT_NEAR(Newest().acceleration.y, -1.0 + 2.6 * v, 1e-12);
  EXPECT_NEAR(Newest().acceleration.z, 1.3 * v, 1e-12);
  HostState().keys[SDL_SCANCODE_SPACE] = 0;
  Advance(16ms);
  StepLive(16);
  EXPECT_EQ(Local().shakeStart, -1.0);
}

TEST_F(LiveMotionTest, EverySampleRunsThroughTheGamesMotionPlusRoutineOldestFirstOffline) {
  SetUpMotionPlus();
  HostState().mouse.x = 440;  // about 2 degrees in 1/60 s: the slow range
  const uint32_t count = StepLive(16);
  ASSERT_EQ(MotionPlusRoutine::g_calls.size(), count);
  for (uint32_t i = 0; i < count; ++i) EXPECT_TRUE(Local().samples[i].motionPlusValid) << i;
  // The raw record of the last call is the newest sample's: its gyro count is that sample's yaw rate.
  EXPECT_EQ(Memory::Read16(0x80400000 - 768 + 58),
            std::lround(Newest().angularVelocity.y * 57.29577951308232 * 16.118518518518517 + 8192));

  MotionPlusRoutine::g_calls.clear();
  HostState().online = true;
  Advance(16ms);
  StepLive(16);
  EXPECT_TRUE(MotionPlusRoutine::g_calls.empty());
}
}  // namespace
