// The keyboard-and-mouse frame step: the pose from the pointer, tilt, wheel roll and recenter, glided over
// the frame's samples, with simulated acceleration and shake.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "hle/os/guest_clock.h"
#include "hle/wpad/motion_steps.h"
#include "hle/wpad/wiimote_host.h"

namespace TorvikWiimote {
namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kMinStepSeconds = 0.005;
constexpr double kMaxStepSeconds = 0.1;
constexpr double kFirstStepSeconds = 1.0 / 60;
constexpr double kSamplesPerSecond = 200;
constexpr double kRollPerNotch = 0.20943951023931956;  // 12 degrees
constexpr double kTiltPerMouseUnit = 0.006108652381980153;  // 0.35 degrees
constexpr double kPointerBlendSeconds = 0.25;
constexpr double kPointerBlendRate = 12.5;
constexpr double kMaxPitch = 1.4835298641951802;  // 85 degrees
// The accelerometer sits 0.12 m from the centre of rotation.
constexpr double kSensorRadius = 0.12;
constexpr double kGPerMetrePerSecondSquared = 0.1019367991845056;  // 1 / 9.81
constexpr double kShakeAngularFrequency = 37.69911184307752;  // 6 Hz
constexpr double kShakeY = 2.6;
constexpr double kShakeZ = 1.3;

struct Pose {
  double yaw;
  double pitch;
  double roll;
};

double Wrap(double radians) { return std::remainder(radians, kTwoPi); }

// The frame's length in seconds, clamped, and the remote's clock moved on.
double StepSeconds(Remote& remote) {
  const int64_t now = GuestClock::SchedulingNow().time_since_epoch().count();
  const double dt = remote.lastStepNs != 0 ? static_cast<double>(now - remote.lastStepNs) * 1e-9 : kFirstStepSeconds;
  remote.lastStepNs = now;
  return std::clamp(dt, kMinStepSeconds, kMaxStepSeconds);
}

// Leaving tilt: relative mode off and the cursor put where the remote points, when that is on the screen.
void EndTilt(Remote& remote, const HostInput& input) {
  remote.tiltMode = false;
  remote.pointerBlendSeconds = kPointerBlendSeconds;
  if (input.window == nullptr) return;
  const WiimoteHost& host = Host();
  host.setRelativeMouseMode(input.window, false);
  const double tanYaw = std::tan(remote.yaw);
  const double tanPitch = std::tan(remote.pitch);
  if (std::fabs(tanYaw) > kTan20 || std::fabs(tanPitch) > kTan15) return;
  int width = 0;
  int height = 0;
  host.windowSize(input.window, &width, &height);
  host.warpMouse(input.window, static_cast<float>((0.5 + 0.5 * tanYaw / kTan20) * width),
                 static_cast<float>((0.5 - 0.5 * tanPitch / kTan15) * height));
}

Pose Targets(Remote& remote, const HostInput& input, double dt) {
  const double notches = remote.wheelNotches;
  remote.wheelNotches = 0.0;
  Pose target = input.recenter ? Pose{0.0, 0.0, 0.0}
                               : Pose{remote.yaw, remote.pitch, remote.roll + notches * kRollPerNotch};
  if (input.usable && input.tilt) {
    if (remote.tiltMode) {
      target.yaw += kTiltPerMouseUnit * input.mouseMotion[0];
      target.pitch -= kTiltPerMouseUnit * input.mouseMotion[1];
    } else {
      remote.tiltMode = true;
      Host().setRelativeMouseMode(input.window, true);
    }
  } else {
    if (remote.tiltMode) EndTilt(remote, input);
    if (input.usable) {
      const double aimYaw = std::atan(kTan20 * input.pointer[0]);
      const double aimPitch = std::atan(-kTan15 * input.pointer[1]);
      if (remote.pointerBlendSeconds <= 0.0) {
        target.yaw = aimYaw;
        target.pitch = aimPitch;
      } else {
        const double k = 1.0 - std::exp(-kPointerBlendRate * dt);
        target.yaw += k * Wrap(aimYaw - target.yaw);
        target.pitch += k * (aimPitch - target.pitch);
        remote.pointerBlendSeconds -= dt;
      }
    }
  }
  target.yaw = Wrap(target.yaw);
  target.roll = Wrap(target.roll);
  target.pitch = std::clamp(target.pitch, -kMaxPitch, kMaxPitch);
  return target;
}

// The accelerometer of a remote turning from rate p to rate w in dt, with gravity.
Vec SimulatedAcceleration(const Mat3& r, Vec w, Vec p, double dt) {
  const double g = kGPerMetrePerSecondSquared;
  const double l = kSensorRadius;
  return {(l * w.x * w.z + l * (w.y - p.y) / dt) * g - r.m[1][0],
          -((l * (w.x - p.x) / dt - l * w.y * w.z) * g + r.m[1][1]),
          -l * (w.x * w.x + w.y * w.y) * g - r.m[1][2]};
}
}  // namespace

uint32_t StepLive(uint32_t limit) {
  Remote& remote = CurrentRemote();
  const double dt = StepSeconds(remote);
  const auto count = std::min<uint32_t>(limit, static_cast<uint32_t>(std::lround(dt * kSamplesPerSecond)));

  const HostInput input = ReadHost();
  if (input.dualSense) return StepController(input);

  const Pose target = Targets(remote, input, dt);
  if (!input.shake) {
    remote.shakeStart = -1.0;
  } else if (remote.shakeStart < 0.0) {
    remote.shakeStart = remote.elapsedSeconds;
  }
  const Pose from{remote.yaw, remote.pitch, remote.roll};
  remote.yaw = target.yaw;
  remote.pitch = target.pitch;
  remote.roll = target.roll;
  if (count == 0) return 0;

  const double sampleSeconds = dt / count;
  for (uint32_t i = 1; i <= count; ++i) {
    const double f = static_cast<double>(i) / count;
    const double yaw = from.yaw + f * Wrap(target.yaw - from.yaw);
    const double pitch = from.pitch + f * (target.pitch - from.pitch);
    const double roll = from.roll + f * Wrap(target.roll - from.roll);

    Sample& sample = remote.samples[count - i];
    sample = Sample{};
    sample.buttons = input.buttons;
    sample.orientation = Orientation(yaw, pitch, roll);
    sample.duration = sampleSeconds;
    sample.roll = roll;
    const Vec w = AngularVelocity(remote.previousOrientation, sample.orientation, sampleSeconds);
    sample.angularVelocity = w;
    remote.elapsedSeconds += sampleSeconds;
    sample.acceleration =
        SimulatedAcceleration(sample.orientation, w, remote.previousAngularVelocity, sampleSeconds);
    if (remote.shakeStart >= 0.0) {
      const double v = std::sin((remote.elapsedSeconds - remote.shakeStart) * kShakeAngularFrequency);
      sample.acceleration.y += kShakeY * v;
      sample.acceleration.z += kShakeZ * v;
    }
    AimPointer(sample.orientation, sample);
    remote.motionPlusAngle = remote.motionPlusAngle + w * sampleSeconds / kTwoPi;
    sample.motionPlusAngle = remote.motionPlusAngle;
    FinishSample(sample);
    remote.previousOrientation = sample.orientation;
    remote.previousAngularVelocity = w;
  }
  remote.sampleCount = count;
  return count;
}
}  // namespace TorvikWiimote
