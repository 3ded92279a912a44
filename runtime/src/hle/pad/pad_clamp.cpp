// The console's stick and trigger clamping of pad status records.
#include "hle/pad/pad_clamp.h"

#include <algorithm>
#include <cmath>

namespace {

// Shapes pad values in place, sticks into an octagon or circle and triggers into a range, each
// after taking off a dead zone. PADClamp and PADClampCircle pass their stick limits to
// ClampConnected as a function. A second pass over the same records would take the dead zone off
// again. The arithmetic is in int, so -128 has the magnitude 128.
int Magnitude(int8_t value) { return value < 0 ? -static_cast<int>(value) : value; }

int8_t WithSign(int magnitude, int8_t original) {
  return static_cast<int8_t>(original < 0 ? -magnitude : magnitude);
}

int PastDeadZone(int value, int min) {
  if (value > -min && value < min) return 0;
  return value > 0 ? value - min : value + min;
}

// Clamps the sticks of every connected port with clampSticks, and its triggers.
void ClampConnected(PADStatus status[kPadPorts], void (*clampSticks)(PADStatus&)) {
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    PADStatus& pad = status[port];
    if (pad.err != 0) continue;
    clampSticks(pad);
    ClampTrigger(&pad.triggerLeft, 30, 180);
    ClampTrigger(&pad.triggerRight, 30, 180);
  }
}

}  // namespace

void ClampStick(int8_t* x, int8_t* y, int8_t max, int8_t xy, int8_t min) {
  int ax = Magnitude(*x);
  int ay = Magnitude(*y);
  if (ax <= min && ay <= min) {
    *x = 0;
    *y = 0;
    return;
  }
  // Stretches the travel past the dead zone over 0 to max: with 72 and 15, 127 gives 112 * 72 /
  // 112 = 72.
  ax = std::max(ax - min, 0) * max / (127 - min);
  ay = std::max(ay - min, 0) * max / (127 - min);
  // The larger axis weighs xy, the smaller max - xy. With 72 and 40, a full diagonal (72, 72)
  // gives d = 5184 against a limit of 2880, and both axes shrink to 40.
  const int d = xy * ay > xy * ax ? xy * ay + (max - xy) * ax : xy * ax + (max - xy) * ay;
  if (d > xy * max) {
    ax = ax * (xy * max) / d;
    ay = ay * (xy * max) / d;
  }
  *x = WithSign(ax, *x);
  *y = WithSign(ay, *y);
}

void ClampCircle(int8_t* x, int8_t* y, int8_t radius, int8_t min) {
  int cx = PastDeadZone(*x, min);
  int cy = PastDeadZone(*y, min);
  const int squared = cx * cx + cy * cy;
  if (squared > radius * radius) {
    // At least radius here, so the divisions below have no zero divisor while radius is positive.
    const int length = static_cast<int>(std::sqrt(static_cast<double>(squared)));
    cx = cx * radius / length;
    cy = cy * radius / length;
  }
  *x = static_cast<int8_t>(cx);
  *y = static_cast<int8_t>(cy);
}

void ClampTrigger(uint8_t* trigger, uint8_t min, uint8_t max) {
  *trigger = *trigger > min ? static_cast<uint8_t>(std::min(*trigger, max) - min) : 0;
}

void PADClamp(PADStatus status[kPadPorts]) {
  ClampConnected(status, [](PADStatus& pad) {
    ClampStick(&pad.stickX, &pad.stickY, 72, 40, 15);
    ClampStick(&pad.substickX, &pad.substickY, 59, 31, 15);
  });
}

void PADClampCircle(PADStatus status[kPadPorts]) {
  ClampConnected(status, [](PADStatus& pad) {
    ClampCircle(&pad.stickX, &pad.stickY, 56, 15);
    ClampCircle(&pad.substickX, &pad.substickY, 44, 15);
  });
}
