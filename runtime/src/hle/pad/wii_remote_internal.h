// What the real Wii Remote sources share: the clock, the report line, the remote test, the calibration step.
#pragma once

#include <cstdint>
#include <string>

#include "hle/pad/wii_remote_input.h"
#include "tessera/window/sdl_input.h"

namespace WiiRemoteInput {
// SDL's ticks, or a test's clock.
uint64_t NowMs();
// A "[runtime-config] " line on standard error.
void Report(const std::string& text);
// A Wii Remote alone, with Nunchuk or with Classic Controller.
bool IsRemote(Kind kind);
// Turns on the remote's and the Nunchuk's accelerometers once per device on the port.
void EnsureSensors(tessera::sdl::Gamepad* gamepad, uint32_t port);
// Enabled, three values, in g.
bool ReadSensorG(tessera::sdl::Gamepad* gamepad, tessera::sdl::SensorKind sensor, float out[3]);
// A plausible reading in g (the remote's with the calibration offset applied); false repeats the last good one.
bool ReadAccelG(tessera::sdl::Gamepad* gamepad, tessera::sdl::SensorKind sensor, float out[3]);
// One step of a running accelerometer calibration.
void PollAccelCalibration();
}  // namespace WiiRemoteInput
