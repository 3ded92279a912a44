// Sensor-bar power state.
#include "hle/wpad/sensor_bar.h"

#include <cstdio>

namespace {
bool g_sensorBarPower = false;
}

// Any non-zero power counts as on, so 2 after 1 returns 1 and prints nothing.
int32_t WPADSetSensorBarPower_HLE(uint32_t power) {
  const bool previous = g_sensorBarPower;
  g_sensorBarPower = power != 0;
  if (previous != g_sensorBarPower) {
    std::fprintf(stderr, "[wpad] sensor bar power %s (HLE, no GPIO)\n", g_sensorBarPower ? "on" : "off");
  }
  return previous ? 1 : 0;
}
