// The DualSense frame step: the queued gyroscope reports integrated into a quaternion in 5 ms slices, one
// sample per slice, with the bias removed and the controller's own accelerometer.
#include <cmath>
#include <numbers>
#include <vector>

#include "cpu/cpu_context.h"
#include "fatal/runtime_crash.h"
#include "hle/wpad/frame_step.h"
#include "hle/wpad/motion_steps.h"
#include "hle/wpad/wiimote_host.h"

// The game's KPAD MotionPlus reset; only the linked guest program defines it.
__attribute__((weak)) void func_800CE180(CpuContext* ctx);

namespace TorvikWiimote {
namespace {
// Turns queued gyroscope reports into motion samples for the current remote. StepController drains
// the queue through Integrate, which turns the orientation and calls MakeSample whenever a slice
// is full. An unfinished slice stays in the remote and continues in the next frame. The finished
// samples go into the remote's ring, newest first, and a recenter press takes effect before the
// queued reports are integrated.
constexpr uint32_t kMotionPlusReset = 0x800CE180;
constexpr double kSliceSeconds = 0.005;
// Slightly under 5 ms, because a sum of doubles can end just below 0.005 and would then miss an
// exact comparison.
constexpr double kSliceDone = 0.004999999;
constexpr double kMaxReportGapSeconds = 0.05;
constexpr double kTwoPi = 2 * std::numbers::pi;

using Quaternion = std::array<double, 4>;  // w, x, y, z

// The order of the factors matters: Integrate puts the small new turn on the right, which applies
// it about the controller's own axes.
Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
  return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
          a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1], a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

Quaternion Normalise(const Quaternion& q) {
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

// Expects a unit quaternion; another length would scale the matrix by its square. {1, 0, 0, 0}
// gives the identity.
Mat3 FromQuaternion(const Quaternion& q) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {{{{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (w * y + x * z)},
            {2 * (w * z + x * y), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
            {2 * (x * z - w * y), 2 * (w * x + y * z), w * w - x * x - y * y + z * z}}}};
}

}  // namespace

void ResetGameMotionPlus(uint32_t channel) {
  GuestInterruptCallbackContext scratch;
  CpuContext* ctx = scratch.context();
  ctx->r[3] = channel;
  // A weak function without a definition has a null address, so this test must come before the
  // call.
  if (&func_800CE180 == nullptr) RuntimeCrash::FatalMissingGuestTarget(kMotionPlusReset, ctx);
  func_800CE180(ctx);
}

namespace {

void MakeSample(Remote& remote, const HostInput& input, Vec rate, Vec acceleration, double duration,
                std::vector<Sample>& made) {
  Sample sample;
  sample.buttons = input.buttons;
  sample.orientation = FromQuaternion(remote.quaternion);
  sample.angularVelocity = rate;
  sample.acceleration = acceleration;
  sample.duration = duration;
  AimPointer(sample.orientation, sample);
  sample.roll = std::atan2(sample.orientation.m[0][1], sample.orientation.m[1][1]);
  // Counts in turns, not radians: 2 pi rad/s over 0.005 s adds 0.005. The sum is not wrapped.
  remote.motionPlusAngle = remote.motionPlusAngle + rate * duration / kTwoPi;
  sample.motionPlusAngle = remote.motionPlusAngle;
  FinishSample(sample);
  made.push_back(sample);
}

void Integrate(Remote& remote, const HostInput& input, const Remote::SensorReport& report,
               std::vector<Sample>& made) {
  // Drops duplicate and out-of-order reports; a lastReportNs of 0 means that no report has set the
  // time base yet.
  if (remote.lastReportNs != 0 && report.timestampNs <= remote.lastReportNs) return;
  double g = remote.lastReportNs != 0 ? static_cast<double>(report.timestampNs - remote.lastReportNs) * 1e-9 : 0.0;
  remote.lastReportNs = report.timestampNs;
  // The first report has a gap of 0 and so just sets the time base. After a gap over 50 ms the
  // motion in between is unknown, so the partial slice is discarded while the orientation stays.
  if (g <= 0.0 || g > kMaxReportGapSeconds) {
    remote.integrationSeconds = 0.0;
    remote.integratedRate = {};
    return;
  }
  const Vec w = remote.gyroBias.correct(report.gyro, report.acceleration, g);
  const double speed = Len(w);
  // A report can fill several slices. With 3 ms already collected and an 8 ms gap, the pieces are
  // 2, 5 and 1 ms: two samples are made and 1 ms is carried over.
  while (g > 1e-9) {
    const double piece = std::min(g, kSliceSeconds - remote.integrationSeconds);
    const double theta = speed * piece;
    // The vector part is the unit axis times sin(theta / 2). For a tiny angle the division by
    // speed could be by zero, so its limit, piece / 2, is used.
    const Vec axis = theta >= 1e-9 ? w * (std::sin(theta / 2) / speed) : w * (piece / 2);
    remote.quaternion = Normalise(Multiply(remote.quaternion, {std::cos(theta / 2), axis.x, axis.y, axis.z}));
    remote.integratedRate = remote.integratedRate + w * piece;
    remote.integrationSeconds += piece;
    g -= piece;
    if (remote.integrationSeconds >= kSliceDone) {
      // Passes the time-weighted mean rate: 1 rad/s for 2 ms and 2 rad/s for 3 ms give 0.008 /
      // 0.005 = 1.6 rad/s.
      MakeSample(remote, input, remote.integratedRate / remote.integrationSeconds, report.acceleration,
                 remote.integrationSeconds, made);
      remote.integrationSeconds = 0.0;
      remote.integratedRate = {};
    }
  }
}
}  // namespace

uint32_t StepController(const HostInput& input) {
  Remote& remote = CurrentRemote();
  const bool online = Host().onlineActive();
  // Acts on the press alone; holding the button does not reset again.
  if (input.recenter && !remote.previousRecenter) {
    remote.quaternion = {1.0, 0.0, 0.0, 0.0};
    // The batch carries the press, so every machine that steps it, or replays it, resets too.
    if (online || Host().tapeRecording()) g_capture.reset = 1;
    // Online, the reset waits until StepOnlineChannel reads the flag from the agreed batch.
    if (!online) ResetGameMotionPlus(0);
  }
  remote.previousRecenter = input.recenter;

  std::vector<Sample> made;
  while (!remote.sensorReports.empty()) {
    const Remote::SensorReport report = remote.sensorReports.front();
    remote.sensorReports.pop_front();
    Integrate(remote, input, report, made);
  }
  // No slice was completed, so one 5 ms sample with the present orientation and zero rate keeps
  // the step from returning nothing.
  if (made.empty()) {
    MakeSample(remote, input, {}, input.accelerationValid ? input.acceleration : remote.lastAcceleration,
               kSliceSeconds, made);
  }
  const size_t kept = std::min(made.size(), kSampleRing);
  for (size_t i = 0; i < kept; ++i) remote.samples[i] = made[made.size() - 1 - i];
  remote.sampleCount = static_cast<uint32_t>(kept);
  return remote.sampleCount;
}
}  // namespace TorvikWiimote
