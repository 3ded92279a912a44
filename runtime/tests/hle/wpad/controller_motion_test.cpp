// The DualSense path: pose resets, sensor reports through the event handler, 5 ms integration and the bias.
#include <gtest/gtest.h>

#include <cmath>

#include "hle/wpad/frame_step.h"
#include "hle/wpad/gyro_bias.h"
#include "hle/wpad/host_input.h"
#include "hle/wpad/motion_steps.h"
#include "hle/wpad/remote_events.h"
#include "hle/wpad/wiimote_fixture.h"

namespace {
using TorvikMotion::Vec;

// Builds the event SDL would deliver for one sensor report. Times are given in microseconds, while
// the queue stores nanoseconds, so 1000 here is 1'000'000 there.
SDL_Event SensorEvent(int32_t joystick, int32_t sensor, float x, float y, float z, uint64_t microseconds) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERSENSORUPDATE;
  event.csensor.which = joystick;
  event.csensor.sensor = sensor;
  event.csensor.data[0] = x;
  event.csensor.data[1] = y;
  event.csensor.data[2] = z;
  event.csensor.timestamp_us = microseconds;
  return event;
}

// Runs each test with a DualSense connected and at rest. Motion enters through the event handler,
// and a step then turns the queued reports into samples.
class ControllerMotionTest : public WiimoteTest {
 protected:
  void SetUp() override {
    WiimoteTest::SetUp();
    HostState().acceleration[2] = 9.80665f;  // at rest: (0, -1, 0) g in the remote's axes
    HostState().acceleration[1] = 0.0f;
    FakeWiimoteHost::ConnectDualSense(0);  // SDL2's first instance id
  }
  // Runs one input step and returns how many motion samples it produced.
  uint32_t Step() { return TorvikWiimote::StepController(TorvikWiimote::ReadHost()); }
  void Gyro(float x, float y, float z, uint64_t microseconds) {
    TorvikWiimote::HandleSdlEvent(SensorEvent(0, SDL_SENSOR_GYRO, x, y, z, microseconds));
  }
};

TEST_F(ControllerMotionTest, ADualSenseArrivingResetsThePoseAndIdZeroCounts) {
  // The disconnected state has to be read once, so that the later connection is seen as a new
  // arrival. The pose is disturbed only after that, which makes the reset visible.
  FakeWiimoteHost::g_state.gamepad = nullptr;
  TorvikWiimote::ReadHost();
  Local().yaw = 1.0;
  Local().tiltMode = true;
  Local().quaternion = {0.0, 1.0, 0.0, 0.0};
  FakeWiimoteHost::ConnectDualSense(0);
  const TorvikWiimote::HostInput input = TorvikWiimote::ReadHost();
  EXPECT_TRUE(input.dualSense);
  // Zero is a real instance id, so it cannot double as the mark for no controller.
  EXPECT_EQ(Local().dualSenseId, 0);
  EXPECT_EQ(Local().yaw, 0.0);
  EXPECT_FALSE(Local().tiltMode);
  EXPECT_EQ(Local().quaternion, (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(HostState().relativeModes, std::vector<bool>{false});
  EXPECT_TRUE(input.accelerationValid);
  EXPECT_NEAR(input.acceleration.y, -1.0, 1e-6);
}

// Five buttons and the trigger give five remote buttons and the shake. Recenter stays off because
// the right stick is not pressed.
TEST_F(ControllerMotionTest, ButtonsAndTheTriggerMapToTheRemote) {
  using tessera::sdl::GamepadButton;
  HostState().buttons = {GamepadButton::South, GamepadButton::North, GamepadButton::Guide, GamepadButton::DpadLeft,
                         GamepadButton::LeftShoulder};
  HostState().rightTrigger = 10001;
  const TorvikWiimote::HostInput input = TorvikWiimote::ReadHost();
  namespace B = TorvikWiimote::Button;
  EXPECT_EQ(input.buttons, B::kA | B::kTwo | B::kHome | B::kLeft | B::kB);
  EXPECT_TRUE(input.shake);
  EXPECT_FALSE(input.recenter);
}

// A step with no reports still yields a sample, with zero rotation and the last known gravity.
TEST_F(ControllerMotionTest, WithoutReportsOneRestingSampleOfFiveMilliseconds) {
  Step();
  EXPECT_EQ(Step(), 1u);
  EXPECT_EQ(Local().samples[0].duration, 0.005);
  EXPECT_EQ(Local().samples[0].angularVelocity, (Vec{}));
  EXPECT_NEAR(Local().samples[0].acceleration.y, -1.0, 1e-6);
  EXPECT_TRUE(Local().samples[0].pointerValid);
}

TEST_F(ControllerMotionTest, RollComesFromThePoseAboutTheScreenAxis) {
  // Takes in the new controller first, because its arrival resets the pose and would wipe the
  // quaternion set below.
  TorvikWiimote::ReadHost();
  // A quaternion holds half the angle, so 0.15 in the sine and cosine stands for 0.3 rad. The roll
  // comes out with the opposite sign.
  Local().quaternion = {std::cos(0.15), 0.0, 0.0, std::sin(0.15)};  // 0.3 rad about z
  Step();
  EXPECT_NEAR(Local().samples[0].roll, -0.3, 1e-12);
  EXPECT_NEAR(Local().samples[0].orientation.m[0][1], -std::sin(0.3), 1e-12);
}

TEST_F(ControllerMotionTest, ReportsAreIntegratedInFiveMillisecondSlices) {
  TorvikWiimote::ReadHost();
  // The first report only fixes the start time. The second comes 10 ms later, and that span is cut
  // into two slices of 5 ms.
  Gyro(0, 0, 1, 1'000'000);  // remote axes (x, z, -y): 1 rad/s about y
  Gyro(0, 0, 1, 1'010'000);
  Gyro(0, 0, 1, 1'010'000);  // same time: dropped
  EXPECT_EQ(Step(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(Local().samples[i].duration, 0.005, 1e-12);
    EXPECT_NEAR(Local().samples[i].angularVelocity.y, 1.0, 1e-12);
  }
  // Samples are ordered newest first. Entry 0 holds the full turn of 1 rad/s * 10 ms = 0.01 rad,
  // and entry 1 the 0.005 rad reached halfway.
  EXPECT_NEAR(Local().samples[0].orientation.m[0][2], std::sin(0.01), 1e-12);
  EXPECT_NEAR(Local().samples[1].orientation.m[0][2], std::sin(0.005), 1e-12);
  // This angle is counted in full turns, hence the division by 2 pi.
  EXPECT_NEAR(Local().motionPlusAngle.y, 0.01 / (2 * std::numbers::pi), 1e-12);

  Gyro(0, 0, 1, 1'070'000);  // a 60 ms gap is not integrated
  // The long gap leaves nothing to integrate, so the step falls back to the single resting sample.
  EXPECT_EQ(Step(), 1u);
  EXPECT_EQ(Local().samples[0].angularVelocity, (Vec{}));
}

TEST_F(ControllerMotionTest, TheQueueKeepsTheNewest512Reports) {
  TorvikWiimote::ReadHost();
  // The reports run from 1000 to 1512 us, one more than the queue holds. The one at 1000 is
  // dropped, and 1001 us becomes the front.
  for (uint64_t i = 0; i < 513; ++i) Gyro(0, 0, 0, 1000 + i);
  ASSERT_EQ(Local().sensorReports.size(), 512u);
  EXPECT_EQ(Local().sensorReports.front().timestampNs, 1'001'000u);
  Gyro(50, 0, 0, 5000);  // 40 rad/s or more is ignored
  EXPECT_EQ(Local().sensorReports.back().timestampNs, 1'512'000u);
}

TEST_F(ControllerMotionTest, ReportsThatAreNotNumbersAreIgnored) {
  TorvikWiimote::ReadHost();
  // NaN compares false with every number, so a check for too high a rate does not catch it by
  // itself.
  const float nan = std::nanf("");
  Gyro(nan, 0, 0, 1000);
  EXPECT_TRUE(Local().sensorReports.empty());
  TorvikWiimote::HandleSdlEvent(SensorEvent(0, SDL_SENSOR_ACCEL, 0, nan, 0, 1000));
  EXPECT_EQ(Local().lastAcceleration, (Vec{0.0, -1.0, 0.0}));
}

TEST_F(ControllerMotionTest, AnAccelerometerReportOfTheSameTimeJoinsTheGyroReport) {
  TorvikWiimote::ReadHost();
  Gyro(0, 0, 0, 2000);
  TorvikWiimote::HandleSdlEvent(SensorEvent(0, SDL_SENSOR_ACCEL, 0, 0, -9.80665f, 2000));
  // Acceleration is mapped with the opposite sign to rotation: -9.80665 on the host's z axis
  // becomes +1 g on the remote's y axis, while a positive z rate stays positive.
  EXPECT_NEAR(Local().sensorReports.back().acceleration.y, 1.0, 1e-6);
  TorvikWiimote::HandleSdlEvent(SensorEvent(1, SDL_SENSOR_GYRO, 0, 0, 0, 3000));  // another gamepad
  EXPECT_EQ(Local().sensorReports.size(), 1u);
}

TEST_F(ControllerMotionTest, TheBackgroundDropsQueuedMotion) {
  TorvikWiimote::ReadHost();
  Gyro(0, 0, 1, 1000);
  // Without a focused window the controller still counts as connected, but its input is not
  // usable. The queue is emptied so that old motion is not replayed when focus returns.
  HostState().focus = nullptr;
  const TorvikWiimote::HostInput input = TorvikWiimote::ReadHost();
  EXPECT_TRUE(input.dualSense);
  EXPECT_FALSE(input.usable);
  EXPECT_TRUE(Local().sensorReports.empty());
}

TEST_F(ControllerMotionTest, RecenterResetsThePoseAndTheGamesMotionPlusOncePerPress) {
  Local().quaternion = {0.0, 0.0, 1.0, 0.0};
  HostState().buttons = {tessera::sdl::GamepadButton::RightStick};
  Step();
  // The button is still held in this second step. Only the change from released to pressed counts,
  // so the game's routine has run once.
  Step();
  EXPECT_EQ(Local().quaternion, (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(MotionPlusRoutine::g_resets, 1u);
}

TEST_F(ControllerMotionTest, OnlineARecenterPressGoesIntoTheBatchInsteadOfTheGame) {
  // The capture is global, so it is cleared before the press is looked for in it.
  TorvikWiimote::g_capture = {};
  HostState().online = true;
  HostState().buttons = {tessera::sdl::GamepadButton::RightStick};
  Step();
  EXPECT_EQ(TorvikWiimote::g_capture.reset, 1);
  // The local game must not be reset directly here, since the press travels in the captured batch.
  EXPECT_EQ(MotionPlusRoutine::g_resets, 0u);
}

TEST(GyroBiasTest, ARestingControllerLosesItsDriftAfterOneSecond) {
  TorvikMotion::Bias bias;
  const Vec drift{0.05, 0.0, 0.0};
  const Vec gravity{0.0, -1.0, 0.0};
  EXPECT_EQ(bias.correct(drift, gravity, 0.125), drift);
  // Seven more calls make eight, and 8 * 0.125 s is exactly 1 s. The steps are exact binary
  // fractions, so the sum reaches the limit without rounding. The bias is committed by the last of
  // them, and the next call returns zero.
  for (int i = 1; i < 8; ++i) bias.correct(drift, gravity, 0.125);
  EXPECT_EQ(bias.committed, drift);
  EXPECT_EQ(bias.correct(drift, gravity, 0.125), (Vec{}));
  // A movement restarts the still timer and keeps the committed bias.
  EXPECT_EQ(bias.correct({1.05, 0.0, 0.0}, gravity, 0.125), (Vec{1.0, 0.0, 0.0}));
  EXPECT_EQ(bias.stillSeconds, 0.0);
  EXPECT_EQ(bias.committed, drift);
}
}  // namespace
