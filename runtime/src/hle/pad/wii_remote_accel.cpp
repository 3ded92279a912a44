// A real Wii Remote's accelerometer in g: plausibility filters, the user's calibration offset, the calibration
// procedure and the accelerometer trace file.
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "config/config_paths.h"
#include "config/config_setters.h"
#include "config/runtime_config_file.h"
#include "hle/pad/wii_remote_input.h"
#include "hle/pad/wii_remote_internal.h"

namespace WiiRemoteInput {
namespace {
namespace sdl = tessera::sdl;
using sdl::SensorKind;

// Converts SDL accelerometer data to g, drops readings that cannot be real and subtracts a resting
// offset shared by the four ports. Sensors are first switched on by EnsureSensors; ReadSensorG
// then gives the bare value and ReadAccelG the filtered, corrected one. Calibration is spread over
// many polls: StartAccelCalibration arms the shared state, PollAccelCalibration adds at most one
// reading per call, and CompleteCalibration turns the mean into a new offset. It works on bare
// readings, so an earlier offset does not distort a new one. TraceSample logs samples to a file
// opened on first use.
constexpr float kGPerMetrePerSecondSquared = 0.10197162f;
constexpr float kRemotePlaceholder = 5.12f;
constexpr float kNunchukPlaceholder = 2.56f;
constexpr float kPlaceholderTolerance = 0.03f;
constexpr float kMaxPlausibleG = 4.0f;
constexpr uint32_t kCalibrationSamples = 90;
// In g per axis, measured against the first sample of the run and not the previous one, so a slow
// tilt is caught as well as a knock.
constexpr float kMaxRestingDrift = 0.15f;
constexpr size_t kMessageCapacity = 160;

// The joystick id whose sensors were switched on for each port; -1 matches no device, so the first
// one seen is set up.
std::array<sdl::JoystickId, 4> g_sensorsEnabledFor = {-1, -1, -1, -1};
std::array<float, 3> g_accelOffset{};
// Also set when a calibration or a clear writes the offset, so a later lazy load does not replace
// it with the config's values.
bool g_accelOffsetLoaded = false;

struct Calibration {
  bool active = false;
  uint32_t port = 0;
  uint32_t count = 0;
  std::array<double, 3> sums{};
  std::array<float, 3> reference{};
};
Calibration g_calibration;
char g_calibrationMessage[kMessageCapacity] = {};
}  // namespace

// The id check makes this cheap enough to call before each read. The port indexes the array
// unchecked, so callers pass 0 to 3.
void EnsureSensors(sdl::Gamepad* gamepad, uint32_t port) {
  const std::optional<sdl::JoystickId> id = sdl::gamepad_id(gamepad);
  if (!id || g_sensorsEnabledFor[port] == *id) return;
  const std::string failure = "Wii Remote on port " + std::to_string(port + 1) + ": could not enable an accelerometer: ";
  bool failed = false;
  // A sensor the device does not have is not a failure: a remote without a Nunchuk still counts as
  // set up.
  if (sdl::gamepad_has_sensor(gamepad, SensorKind::Accelerometer) &&
      !sdl::set_gamepad_sensor_enabled(gamepad, SensorKind::Accelerometer, true)) {
    Report(failure + sdl::error_text());
    failed = true;
  }
  if (sdl::gamepad_has_sensor(gamepad, SensorKind::LeftAccelerometer) &&
      !sdl::set_gamepad_sensor_enabled(gamepad, SensorKind::LeftAccelerometer, true)) {
    Report(failure + sdl::error_text());
    failed = true;
  }
  // Remembered only when nothing failed, so a failed enable is tried again on the next call.
  if (!failed) g_sensorsEnabledFor[port] = *id;
}

bool ReadSensorG(sdl::Gamepad* gamepad, SensorKind sensor, float out[3]) {
  float values[3] = {};
  if (!sdl::gamepad_sensor_enabled(gamepad, sensor) || !sdl::gamepad_sensor_data(gamepad, sensor, values)) return false;
  // SDL reports metres per second squared: 9.80665 becomes 1.0 g.
  for (int i = 0; i < 3; ++i) out[i] = values[i] * kGPerMetrePerSecondSquared;
  return true;
}

namespace {
bool AllZero(const float v[3]) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// The driver reports (s, -s, -s) before the device sent anything.
bool IsPlaceholder(const float v[3], float s) {
  // For s = 5.12 this matches (5.12, -5.12, -5.12), each axis within 0.03. The reading must still
  // be without offset, or the pattern would shift out of the tolerance.
  return std::fabs(v[0] - s) <= kPlaceholderTolerance && std::fabs(v[1] + s) <= kPlaceholderTolerance &&
         std::fabs(v[2] + s) <= kPlaceholderTolerance;
}

bool Plausible(const float v[3]) {
  return std::fabs(v[0]) <= kMaxPlausibleG && std::fabs(v[1]) <= kMaxPlausibleG && std::fabs(v[2]) <= kMaxPlausibleG;
}

void EnsureOffsetLoaded() {
  if (g_accelOffsetLoaded) return;
  const RuntimeUserConfig& config = RuntimeConfigFile::Get();
  g_accelOffset = {static_cast<float>(config.wii_accel_offset_x.value_or(0.0)),
                   static_cast<float>(config.wii_accel_offset_y.value_or(0.0)),
                   static_cast<float>(config.wii_accel_offset_z.value_or(0.0))};
  g_accelOffsetLoaded = true;
}
}  // namespace

bool ReadAccelG(sdl::Gamepad* gamepad, SensorKind sensor, float out[3]) {
  // Three exact zeros mean no data: a sensor at rest shows about 1 g of gravity on some axis.
  if (!ReadSensorG(gamepad, sensor, out) || AllZero(out)) return false;
  const bool nunchuk = sensor == SensorKind::LeftAccelerometer;
  if (IsPlaceholder(out, nunchuk ? kNunchukPlaceholder : kRemotePlaceholder)) return false;
  // The Nunchuk leaves here: the range limit and the calibration offset apply to the remote's own
  // accelerometer only.
  if (nunchuk) return true;
  if (!Plausible(out)) return false;
  EnsureOffsetLoaded();
  for (int i = 0; i < 3; ++i) out[i] -= g_accelOffset[i];
  return true;
}

namespace {
void FinishAccelCalibration(const std::string& message) {
  // Ends the run whatever the outcome, so the next poll does nothing until a new start. Text
  // beyond 159 characters is cut, and the log line shows the same cut text.
  g_calibration.active = false;
  std::snprintf(g_calibrationMessage, sizeof(g_calibrationMessage), "%s", message.c_str());
  Report(std::string("Wii Remote accelerometer calibration: ") + g_calibrationMessage);
}

void CompleteCalibration() {
  std::array<double, 3> mean{};
  for (int i = 0; i < 3; ++i) mean[i] = g_calibration.sums[i] / kCalibrationSamples;
  const double length = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]);
  // Lying flat with the buttons up reads about (0, 1, 0). The length test rejects a mean that is
  // not close to 1 g, and the y test rejects a remote on its side or face down, whose length would
  // pass.
  if (length < 0.8f || length > 1.2f || mean[1] < 0.5) {
    FinishAccelCalibration("Failed: the remote was not resting flat with the buttons up.");
    return;
  }
  // The offset is what the mean has beyond (0, 1, 0). A mean of (0.02, 1.03, -0.01) gives (0.02,
  // 0.03, -0.01), which ReadAccelG later subtracts to get back to (0, 1, 0).
  const std::array<double, 3> offset = {mean[0], mean[1] - 1.0, mean[2]};
  g_accelOffset = {static_cast<float>(offset[0]), static_cast<float>(offset[1]), static_cast<float>(offset[2])};
  g_accelOffsetLoaded = true;
  // The new offset is already in use here, so a failed write only changes the message and the
  // calibration still holds for this session.
  const bool stored = RuntimeConfigFile::SetWiiAccelOffset(offset);
  char text[kMessageCapacity];
  std::snprintf(text, sizeof(text), "%s offset x %+.3f  y %+.3f  z %+.3f g",
                stored ? "Calibrated:" : "Calibrated (could not write Config.toml):", offset[0], offset[1], offset[2]);
  FinishAccelCalibration(text);
}

struct Trace {
  bool opened = false;
  std::ofstream file;
};
Trace& TraceFile() {
  static Trace trace;
  return trace;
}

void OpenTrace(Trace& trace) {
  // Set before the attempt, so a file that cannot be opened is reported once and not tried again
  // for each sample.
  trace.opened = true;
  std::string path;
  try {
    path = HostPathText(RuntimeConfigFile::ApplicationDataDirectory() / "wii_accel_trace.csv");
    trace.file.open(path, std::ios::out | std::ios::trunc);
  } catch (const std::exception&) {
    // Building the path can throw before the open; the fail bit sends this case through the same
    // report below.
    trace.file.setstate(std::ios::failbit);
  }
  if (!trace.file.is_open() || !trace.file) {
    Report("Wii Remote accelerometer trace: could not open " + path);
    return;
  }
  trace.file << "ms,port,hold,raw_x,raw_y,raw_z,ok,kpad_x,kpad_y,kpad_z\n";
  trace.file.flush();
  Report("Wii Remote accelerometer trace: " + path);
}
}  // namespace

void PollAccelCalibration() {
  if (!g_calibration.active) return;
  const uint32_t port = g_calibration.port;
  sdl::Gamepad* gamepad = sdl::gamepad_for_player(static_cast<int>(port));
  // Asks for the gamepad directly, without the grace period: a remote that dropped out cannot
  // deliver samples, so the run is cancelled at once.
  if (gamepad == nullptr || !IsRemote(KindForName(sdl::gamepad_name(gamepad)))) {
    FinishAccelCalibration("Cancelled: the Wii Remote went away.");
    return;
  }
  EnsureSensors(gamepad, port);
  float reading[3];
  if (!ReadSensorG(gamepad, SensorKind::Accelerometer, reading) || AllZero(reading) ||
      IsPlaceholder(reading, kRemotePlaceholder) || !Plausible(reading)) {
    // An unusable reading is skipped without being counted, so the run waits for real data and
    // does not fail on it.
    return;
  }
  if (g_calibration.count == 0) {
    g_calibration.reference = {reading[0], reading[1], reading[2]};
  } else {
    for (int i = 0; i < 3; ++i) {
      // With a reference x of 0.02, a reading of 0.18 differs by 0.16 and ends the run.
      if (std::fabs(reading[i] - g_calibration.reference[i]) > kMaxRestingDrift) {
        FinishAccelCalibration("Failed: the remote moved. Put it down, buttons up, and try again.");
        return;
      }
    }
  }
  for (int i = 0; i < 3; ++i) g_calibration.sums[i] += reading[i];
  // Equality is enough because the count grows by one per accepted reading and completion clears
  // the active flag.
  if (++g_calibration.count == kCalibrationSamples) CompleteCalibration();
}

bool ReadAccelDebug(uint32_t port, float raw[3], float kpad[3]) {
  if (port > 3 || !IsRemote(EffectiveKind(port))) return false;
  sdl::Gamepad* gamepad = sdl::gamepad_for_player(static_cast<int>(port));
  if (gamepad == nullptr) return false;
  EnsureSensors(gamepad, port);
  ReadAccelG(gamepad, SensorKind::Accelerometer, raw);
  kpad[0] = raw[0];
  kpad[1] = -raw[1];
  kpad[2] = raw[2];
  return true;
}

void StartAccelCalibration(uint32_t port) {
  if (port > 3 || !IsRemote(EffectiveKind(port))) {
    // This also ends a calibration that is running on another port, since there is one shared
    // state.
    FinishAccelCalibration("No Wii Remote on this port.");
    return;
  }
  // A fresh object clears the sums, count and reference of the previous run, which would otherwise
  // enter the new mean.
  g_calibration = Calibration{};
  g_calibration.port = port;
  g_calibration.active = true;
  g_calibrationMessage[0] = '\0';
}

void ClearAccelCalibration() {
  g_calibration.active = false;
  g_accelOffset = {};
  g_accelOffsetLoaded = true;
  RuntimeConfigFile::SetWiiAccelOffset({0.0, 0.0, 0.0});
  std::snprintf(g_calibrationMessage, sizeof(g_calibrationMessage), "%s", "Calibration cleared.");
}

bool IsAccelCalibrating() { return g_calibration.active; }

float AccelCalibrationProgress() {
  // 45 of 90 samples give 0.5. It falls back to 0 once the run ends, so completion shows in the
  // message and not as 1.0.
  return g_calibration.active ? static_cast<float>(g_calibration.count) / kCalibrationSamples : 0.0f;
}

const char* AccelCalibrationMessage() { return g_calibrationMessage[0] != '\0' ? g_calibrationMessage : nullptr; }

void TraceSample(uint32_t port, uint16_t buttons, const float* raw, bool accepted, const float kpad[3]) {
  // Checked per sample, so the trace can be switched while running; after a pause it goes on in
  // the same file, since it is opened and truncated only once.
  if (!RuntimeConfigFile::Get().wii_accel_trace.value_or(false)) return;
  Trace& trace = TraceFile();
  if (!trace.opened) OpenTrace(trace);
  if (!trace.file.is_open() || !trace.file) return;
  char line[192];
  const auto ms = static_cast<unsigned long long>(NowMs());
  if (raw != nullptr) {
    std::snprintf(line, sizeof(line), "%llu,%u,%04x,%.4f,%.4f,%.4f,%d,%.4f,%.4f,%.4f\n", ms, port + 1, buttons,
                  raw[0], raw[1], raw[2], accepted ? 1 : 0, kpad[0], kpad[1], kpad[2]);
  } else {
    // The three raw columns stay empty and ok is 0, which keeps the ten columns of the header.
    std::snprintf(line, sizeof(line), "%llu,%u,%04x,,,,0,%.4f,%.4f,%.4f\n", ms, port + 1, buttons, kpad[0], kpad[1],
                  kpad[2]);
  }
  trace.file << line;
  // Flushed per line so that the samples so far are in the file even if the process ends abruptly.
  trace.file.flush();
}
}  // namespace WiiRemoteInput
