// The input events read through the SDL seam, built by hand.
#include "tessera/window/sdl_input.h"

#include <gtest/gtest.h>

namespace {
using namespace tessera::sdl;

// The three values differ in size and sign, so a swapped axis or a lost minus shows.
// `microseconds` is the device's own clock, and 0 means that it has none.
SDL_Event SensorEvent(int32_t sensor, uint64_t microseconds) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERSENSORUPDATE;
  event.csensor.which = 0;
  event.csensor.sensor = sensor;
  event.csensor.data[0] = 1.0f;
  event.csensor.data[1] = -2.0f;
  event.csensor.data[2] = 3.0f;
  event.csensor.timestamp_us = microseconds;
  return event;
}

TEST(SdlInputTest, SensorReportsCarryNanosecondsAndTheTickClockWhenTheDeviceHasNone) {
  const std::optional<SensorUpdate> gyro = gamepad_sensor_update(SensorEvent(SDL_SENSOR_GYRO, 1234));
  ASSERT_TRUE(gyro);
  EXPECT_EQ(gyro->joystick, 0);  // SDL2's first instance id is a real gamepad
  EXPECT_EQ(gyro->sensor, SensorKind::Gyroscope);
  // 1234 microseconds times 1000.
  EXPECT_EQ(gyro->timestampNs, 1'234'000u);
  EXPECT_EQ(gyro->values[1], -2.0f);

  const std::optional<SensorUpdate> accel = gamepad_sensor_update(SensorEvent(SDL_SENSOR_ACCEL, 0));
  ASSERT_TRUE(accel);
  EXPECT_EQ(accel->sensor, SensorKind::Accelerometer);
  // The tick clock's value cannot be known in advance, so only its presence is checked.
  EXPECT_NE(accel->timestampNs, 0u);

  EXPECT_FALSE(gamepad_sensor_update(SensorEvent(SDL_SENSOR_UNKNOWN, 5)));
  // One key event goes through all three readers: each must answer empty for an event of another
  // type.
  SDL_Event other{};
  other.type = SDL_KEYDOWN;
  EXPECT_FALSE(gamepad_sensor_update(other));
  EXPECT_FALSE(mouse_wheel_vertical(other));
  EXPECT_FALSE(focus_lost_window(other));
}

TEST(SdlInputTest, AFlippedWheelIsNegatedAndFocusLossNamesItsWindow) {
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  // The zeroed event has the normal wheel direction, so the value passes unchanged until the flag
  // is set.
  wheel.wheel.preciseY = 2.0f;
  EXPECT_EQ(mouse_wheel_vertical(wheel), 2.0f);
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  EXPECT_EQ(mouse_wheel_vertical(wheel), -2.0f);

  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  focus.window.windowID = 7;
  EXPECT_EQ(focus_lost_window(focus), 7u);
  // Focus gained has the same event type and differs only in this inner code, so readers must
  // check both.
  focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  EXPECT_FALSE(focus_lost_window(focus));
}
}  // namespace
