// The sensor-bar power switch: remembered, with no hardware behind it.
#pragma once

#include <cstdint>

// The previous state (0 or 1); a change prints one line.
int32_t WPADSetSensorBarPower_HLE(uint32_t power);
