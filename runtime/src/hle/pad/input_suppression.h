// The pad input block, and the suppression that keeps input held across an unblock from reaching the game.
#pragma once

#include <cstdint>

#include "hle/pad/pad_input.h"

struct PortSuppression {
  uint16_t buttons = 0;
  bool leftTrigger = false;
  bool rightTrigger = false;
};

// suppressNow: the first read after a suppression request records what is held.
void ApplyBlockAndSuppression(PADStatus& status, PortSuppression& suppression, bool blocked, bool suppressNow);
