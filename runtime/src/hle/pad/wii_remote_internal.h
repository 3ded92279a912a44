// What the real Wii Remote sources share: the clock, the report line, the remote test, the calibration step.
#pragma once

#include <cstdint>
#include <string>

#include "hle/pad/wii_remote_input.h"

namespace WiiRemoteInput {
// SDL's ticks, or a test's clock.
uint64_t NowMs();
// A "[runtime-config] " line on standard error.
void Report(const std::string& text);
// A Wii Remote alone, with Nunchuk or with Classic Controller.
bool IsRemote(Kind kind);
// One step of a running accelerometer calibration.
void PollAccelCalibration();
}  // namespace WiiRemoteInput
