// Which channels the virtual Wii Remote serves, its first-use banner and the texts the settings overlay asks
// for. Main thread only.
#pragma once

#include <cstdint>

namespace TorvikWiimote {
// Throws std::runtime_error while a tape is recorded and a real Wii controller holds channel 0.
bool VirtualRemoteActive(uint32_t channel);
// Once per process: g_local's MotionPlus conventions and log flag, and the key-map banner on standard error.
void Announce();
// The MotionPlus conventions of the environment into the current remote.
void LoadConventions();
bool CursorShouldHide();
const char* ActiveInputName();
}  // namespace TorvikWiimote
