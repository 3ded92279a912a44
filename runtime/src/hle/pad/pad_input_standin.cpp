// Stand-in pad layer: no gamepads, no bindings, no virtual Wii Remotes.
#include "hle/pad/pad_input.h"

#include <cstring>

// Answers the pad calls with fixed results, as if no controller were connected, and keeps no state
// between calls. Init, reset and recalibrate return 1, lookups return null or -1, and the mapping
// getters also set the count to 0.
int32_t PADInit() { return 1; }

uint32_t PADRead(PADStatus status[kPadPorts]) {
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    std::memset(&status[port], 0, sizeof(PADStatus));
    // Must follow the memset, which leaves err at 0, the value for a connected pad.
    status[port].err = -1;
  }
  return 0;
}

int32_t PADReset(uint32_t) { return 1; }
int32_t PADRecalibrate(uint32_t) { return 1; }
void PADControlMotor(int32_t, uint32_t) {}
int32_t PADGetIndexForPort(uint32_t) { return -1; }
void* PADGetSDLGamepadForIndex(int32_t) { return nullptr; }

const PadButtonMapping* PADGetButtonMappings(uint32_t, uint32_t* count) {
  *count = 0;
  return nullptr;
}

const PadButtonMapping* PADGetAltButtonMappings(uint32_t, uint32_t* count) {
  *count = 0;
  return nullptr;
}

bool PADGamepadButtonPressed(void*, uint32_t) { return false; }

namespace InputBindings {
void Apply(PADStatus*) {}
bool InputBlocked() { return false; }
}  // namespace InputBindings

namespace WiiRemoteInput {
void Poll() {}
void HideRemotesFromPad(PADStatus*, uint32_t) {}
}  // namespace WiiRemoteInput
