// The virtual Wii Remote's state: its motion sample, the remote record and the three process-wide remotes.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "hle/wpad/gyro_bias.h"
#include "hle/wpad/motion_math.h"
#include "tessera/platform/sdl.h"

namespace TorvikWiimote {
// Wii Remote core button bits, as the game's KPAD and WPAD libraries use them.
namespace Button {
inline constexpr uint16_t kLeft = 0x0001;
inline constexpr uint16_t kRight = 0x0002;
inline constexpr uint16_t kDown = 0x0004;
inline constexpr uint16_t kUp = 0x0008;
inline constexpr uint16_t kPlus = 0x0010;
inline constexpr uint16_t kTwo = 0x0100;
inline constexpr uint16_t kOne = 0x0200;
inline constexpr uint16_t kB = 0x0400;
inline constexpr uint16_t kA = 0x0800;
inline constexpr uint16_t kMinus = 0x1000;
inline constexpr uint16_t kHome = 0x8000;
}  // namespace Button

inline constexpr size_t kMotionPlusWords = 15;
inline constexpr size_t kSampleRing = 16;
inline constexpr size_t kMaxSensorReports = 512;
inline constexpr double kNominalSampleSeconds = 0.005;

struct Sample {
  uint32_t buttons = 0;
  Mat3 orientation = Identity();  // remote axes to world
  Vec angularVelocity;            // rad/s, remote axes
  Vec motionPlusAngle;            // running total, turns
  double duration = kNominalSampleSeconds;
  std::array<uint32_t, kMotionPlusWords> motionPlusBlock{};
  bool motionPlusValid = false;
  Vec acceleration;  // g, remote axes
  double pointer[2] = {0.0, 0.0};
  bool pointerValid = false;
  double roll = 0.0;
};

struct Remote {
  struct SensorReport {
    uint64_t timestampNs = 0;
    Vec gyro;          // rad/s, remote axes
    Vec acceleration;  // g
  };

  bool announced = false;
  std::array<double, 3> motionPlusSigns{1.0, 1.0, 1.0};
  double motionPlusDirectionSign = 1.0;
  double yaw = 0.0;
  double pitch = 0.0;
  double roll = 0.0;
  bool tiltMode = false;
  double pointerBlendSeconds = 0.0;
  double wheelNotches = 0.0;
  int64_t lastStepNs = 0;  // guest scheduling time; 0 = none yet
  double elapsedSeconds = 0.0;
  double shakeStart = -1.0;
  Mat3 previousOrientation = Identity();
  Vec previousAngularVelocity;
  Vec motionPlusAngle;
  double lastValidPointer[2] = {0.0, 0.0};
  std::array<Sample, kSampleRing> samples{};  // newest first
  std::map<uint32_t, uint32_t> bufferButtons;
  bool log = false;
  uint32_t sampleCount = 0;
  // SDL2 instance ids start at 0, so "none" is an empty value.
  std::optional<tessera::sdl::JoystickId> dualSenseId;
  std::optional<tessera::sdl::JoystickId> gyroEnabledId;
  std::optional<tessera::sdl::JoystickId> accelerometerEnabledId;
  std::deque<SensorReport> sensorReports;  // at most kMaxSensorReports
  Vec lastAcceleration{0.0, -1.0, 0.0};
  std::array<double, 4> quaternion{1.0, 0.0, 0.0, 0.0};  // w, x, y, z
  TorvikMotion::Bias gyroBias;
  uint64_t lastReportNs = 0;
  double integrationSeconds = 0.0;
  Vec integratedRate;
  bool previousRecenter = false;
  int32_t lastSteppedFrame = -1;
  uint64_t stepCounter = 0;
  std::map<uint32_t, uint64_t> bufferSteps;
};

extern Remote g_local;
extern std::array<Remote, 2> g_onlineRemotes;
extern Remote* g_currentRemote;

inline Remote& CurrentRemote() { return *g_currentRemote; }

// Makes `remote` the current remote for the scope's lifetime.
class ScopedCurrentRemote {
 public:
  explicit ScopedCurrentRemote(Remote& remote) : previous_(g_currentRemote) { g_currentRemote = &remote; }
  ~ScopedCurrentRemote() { g_currentRemote = previous_; }
  ScopedCurrentRemote(const ScopedCurrentRemote&) = delete;
  ScopedCurrentRemote& operator=(const ScopedCurrentRemote&) = delete;

 private:
  Remote* previous_;
};
}  // namespace TorvikWiimote
