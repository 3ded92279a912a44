// The console's stick and trigger clamping, against values worked out by hand.
#include <gtest/gtest.h>

#include "hle/pad/pad_clamp.h"

namespace {

struct StickCase {
  int8_t x, y;
  int8_t mainX, mainY;  // after the main-stick clamp
  int8_t cX, cY;        // after the C-stick clamp
};

// Both sticks get the same position, so one case checks the main limits and the tighter C-stick
// limits together. err stays 0, which marks the port as connected.
PADStatus Connected(int8_t x, int8_t y) {
  PADStatus status{};
  status.stickX = status.substickX = x;
  status.stickY = status.substickY = y;
  return status;
}

// Ports 0 to 2 must come out alike; port 3 has the same input but an error, so it shows what the
// clamp skips.
void ExpectClamped(void (*clamp)(PADStatus*), const StickCase& c) {
  PADStatus ports[kPadPorts] = {Connected(c.x, c.y), Connected(c.x, c.y), Connected(c.x, c.y),
                                Connected(c.x, c.y)};
  ports[3].err = -1;
  clamp(ports);
  for (uint32_t port = 0; port < 3; ++port) {
    EXPECT_EQ(ports[port].stickX, c.mainX) << int(c.x) << "," << int(c.y);
    EXPECT_EQ(ports[port].stickY, c.mainY) << int(c.x) << "," << int(c.y);
    EXPECT_EQ(ports[port].substickX, c.cX) << int(c.x) << "," << int(c.y);
    EXPECT_EQ(ports[port].substickY, c.cY) << int(c.x) << "," << int(c.y);
  }
  EXPECT_EQ(ports[3].stickX, c.x);  // a port without a controller is left alone
  EXPECT_EQ(ports[3].substickY, c.y);
}

TEST(PadClamp, SticksStayInsideTheOctagons) {
  // 71 lies halfway between the dead zone's edge at 15 and full deflection at 127, and gives half
  // of each limit: 36 of 72, and 29 of 59 with the fraction cut off.
  const StickCase cases[] = {
      {127, 0, 72, 0, 59, 0},          {-128, 0, -72, 0, -59, 0},      {127, 127, 40, 40, 31, 31},
      {-127, 127, -40, 40, -31, 31},   {15, 15, 0, 0, 0, 0},           {16, 0, 0, 0, 0, 0},
      {0, -127, 0, -72, 0, -59},       {71, 0, 36, 0, 29, 0},
  };
  for (const auto& c : cases) ExpectClamped(PADClamp, c);
}

TEST(PadClamp, CircleClampKeepsSticksInsideTheirRadius) {
  // On the diagonal the radius of 56 leaves 56 / 1.414 = 39.6 per axis, cut to 39. Within the
  // radius there is no scaling: 40 less 15 is 25 for both sticks.
  const StickCase cases[] = {
      {127, 127, 39, 39, 31, 31}, {127, 0, 56, 0, 44, 0}, {14, -14, 0, 0, 0, 0},
      {15, -16, 0, -1, 0, -1},    {-128, 0, -56, 0, -44, 0}, {40, 0, 25, 0, 25, 0},
  };
  for (const auto& c : cases) ExpectClamped(PADClampCircle, c);
}

TEST(PadClamp, TriggersLoseTheirDeadZoneAndStopAt150) {
  // 30 is taken off and the rest capped: 31 gives 1, and 180 is the first value to reach 150.
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {30, 0}, {31, 1}, {180, 150}, {255, 150}};
  for (auto clamp : {PADClamp, PADClampCircle}) {
    for (const auto& [in, out] : cases) {
      PADStatus ports[kPadPorts] = {};
      ports[0].triggerLeft = ports[0].triggerRight = in;
      clamp(ports);
      EXPECT_EQ(ports[0].triggerLeft, out) << int(in);
      EXPECT_EQ(ports[0].triggerRight, out) << int(in);
    }
  }
}

}  // namespace
