// What the real Wii Remote sources share: the millisecond clock and the calibration step of a poll.
#pragma once

#include <cstdint>

namespace WiiRemoteInput {
// SDL's ticks, or a test's clock.
uint64_t NowMs();
// One step of a running accelerometer calibration.
void PollAccelCalibration();
}  // namespace WiiRemoteInput
