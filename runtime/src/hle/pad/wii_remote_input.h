// Real Wii controllers over SDL's HIDAPI Wii driver: the driver switch and rescans, the kind of controller on
// each player port with a grace period for drop-outs, the accelerometer in g with its calibration, the
// accelerometer trace and the filter of SDL's log. Main thread only, except the SDL log output.
#pragma once

#include <cstdint>

#include "hle/pad/pad_input.h"

namespace WiiRemoteInput {
enum class Kind : uint8_t { None = 0, Remote = 1, RemoteNunchuk = 2, RemoteClassic = 3, WiiUPro = 4 };

// Once, before the renderer starts SDL: the driver hints and, with support on, SDL's log routing.
void ConfigureSdlHints(bool wiiRemotesEnabled);
// Once per presented frame and at every game probe: calibration step, port kinds, rescans.
void Poll();
// Switches the driver off for a rescan; the next poll 100 ms later switches it on again.
void RescanNow();
bool IsScanning();
uint32_t ScanCount();
bool PeriodicRescanEnabled();

// The port's kind, holding a remote's kind for 3 s after it went away.
Kind EffectiveKind(uint32_t port);
Kind KindForName(const char* name);
// The kind of the port's gamepad now, without grace.
Kind KindForPort(uint32_t port);
const char* KindLabel(Kind kind);
// A Wii Remote (alone, with Nunchuk or with Classic Controller) holds the channel.
bool IsRemoteChannel(uint32_t channel);
// Clears the records of ports that hold a Wii Remote (error -1); a Wii U Pro Controller stays a gamepad.
void HideRemotesFromPad(PADStatus* status, uint32_t count);

// The remote's accelerometer in g, offset applied, and on the game's KPAD axes.
bool ReadAccelDebug(uint32_t port, float raw[3], float kpad[3]);
void StartAccelCalibration(uint32_t port);
void ClearAccelCalibration();
bool IsAccelCalibrating();
float AccelCalibrationProgress();
// Null while there is no result text.
const char* AccelCalibrationMessage();

// One line of "wii_accel_trace.csv" while [controller] wii_accel_trace is on; raw is null when the accelerometer
// delivered nothing.
void TraceSample(uint32_t port, uint16_t buttons, const float* raw, bool accepted, const float kpad[3]);

// The millisecond clock; SDL's unless a test installed another. Switching clocks ends every port's grace period.
class ScopedTickSource {
 public:
  explicit ScopedTickSource(uint64_t (*now)());
  ~ScopedTickSource();
  ScopedTickSource(const ScopedTickSource&) = delete;
  ScopedTickSource& operator=(const ScopedTickSource&) = delete;

 private:
  uint64_t (*previous_)();
};
}  // namespace WiiRemoteInput
