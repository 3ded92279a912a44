// The pad input block, and the suppression that keeps input held across an unblock from reaching the game.
#include "hle/pad/input_suppression.h"

namespace {

// Clears a pad record while input is blocked, and otherwise hides controls held at the suppression
// request until they are let go. Each port's held state lives in its PortSuppression between
// reads; a blocked read leaves it unchanged.
constexpr uint8_t kTriggerRest = 30;

void SuppressTrigger(uint8_t& value, bool& suppressed) {
  if (!suppressed) return;
  if (value > kTriggerRest) {
    value = 0;
  } else {
    suppressed = false;
  }
}

}  // namespace

void ApplyBlockAndSuppression(PADStatus& status, PortSuppression& suppression, bool blocked, bool suppressNow) {
  if (blocked) {
    status.button = 0;
    status.stickX = status.stickY = status.substickX = status.substickY = 0;
    status.triggerLeft = status.triggerRight = 0;
    status.analogA = status.analogB = 0;
    return;
  }
  if (suppressNow) {
    suppression.buttons = status.button;
    suppression.leftTrigger = suppression.leftTrigger || status.triggerLeft > kTriggerRest;
    suppression.rightTrigger = suppression.rightTrigger || status.triggerRight > kTriggerRest;
    status.button = 0;
  } else {
    const uint16_t still = status.button & suppression.buttons;
    // Bits can only drop out here, so a button released once gets through on its next press.
    suppression.buttons = still;
    status.button = static_cast<uint16_t>(status.button & ~still);
  }
  SuppressTrigger(status.triggerLeft, suppression.leftTrigger);
  SuppressTrigger(status.triggerRight, suppression.rightTrigger);
}
