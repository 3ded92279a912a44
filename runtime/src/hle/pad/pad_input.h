// The host pad layer as the GameCube-pad replacements use it (stand-in until the input subsystem lands: no
// gamepad is bound to a port, so every port reads "no controller").
#pragma once

#include <cstdint>

struct PADStatus {
  uint16_t button;
  int8_t stickX;
  int8_t stickY;
  int8_t substickX;
  int8_t substickY;
  uint8_t triggerLeft;
  uint8_t triggerRight;
  uint8_t analogA;
  uint8_t analogB;
  int8_t err;  // 0 connected, -1 no controller
};

struct PadButtonMapping {
  uint32_t gamepadButton;
  uint16_t padButton;
};

inline constexpr uint32_t kPadPorts = 4;

int32_t PADInit();
uint32_t PADRead(PADStatus status[kPadPorts]);
int32_t PADReset(uint32_t mask);
int32_t PADRecalibrate(uint32_t mask);
void PADControlMotor(int32_t channel, uint32_t command);
int32_t PADGetIndexForPort(uint32_t port);
// An opaque gamepad handle; null when none.
void* PADGetSDLGamepadForIndex(int32_t index);
const PadButtonMapping* PADGetButtonMappings(uint32_t port, uint32_t* count);
const PadButtonMapping* PADGetAltButtonMappings(uint32_t port, uint32_t* count);
bool PADGamepadButtonPressed(void* gamepad, uint32_t gamepadButton);

namespace InputBindings {
void Apply(PADStatus status[kPadPorts]);
bool InputBlocked();
}  // namespace InputBindings

namespace WiiRemoteInput {
void Poll();
void HideRemotesFromPad(PADStatus* status, uint32_t count);
}  // namespace WiiRemoteInput
