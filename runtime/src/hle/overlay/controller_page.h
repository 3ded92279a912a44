// The "Controller settings" menu and the DualSense that serves player 1. Main thread only.
#pragma once

#include <cstdint>

namespace settings_overlay {
// The port the GameCube section edits, 0 to 3.
extern int32_t g_controllerPort;
void DrawControllerSettings();
// Once per overlay frame: gives a gyro-equipped DualSense to port 0 and keeps its light aqua blue.
void UpdateDualSensePlayerOne();
}  // namespace settings_overlay
