// The console's stick and trigger clamping of pad status records.
#pragma once

#include <cstdint>

#include "hle/pad/pad_input.h"

// Octagonal stick region: magnitudes past the dead zone min scaled to max, corners cut at xy.
void ClampStick(int8_t* x, int8_t* y, int8_t max, int8_t xy, int8_t min);
// Circular stick region of the given radius past the dead zone min.
void ClampCircle(int8_t* x, int8_t* y, int8_t radius, int8_t min);
void ClampTrigger(uint8_t* trigger, uint8_t min, uint8_t max);

// Both clamp every connected port (error 0) and leave the others as they are.
void PADClamp(PADStatus status[kPadPorts]);
void PADClampCircle(PADStatus status[kPadPorts]);
