// What every synthesised sample goes through: its pointer, and the game's MotionPlus routine and solver hash.
#include <cmath>

#include "hle/wpad/frame_step.h"
#include "hle/wpad/motion_plus.h"
#include "hle/wpad/motion_steps.h"
#include "hle/wpad/wiimote_host.h"

namespace TorvikWiimote {
namespace {
constexpr double kPointerReach = 1.15;
constexpr double kFacingScreen = 0.2;
}  // namespace

void AimPointer(const Mat3& r, Sample& sample) {
  if (r.m[2][2] <= kFacingScreen) {
    sample.pointer[0] = sample.pointer[1] = 0.0;
    sample.pointerValid = false;
    return;
  }
  sample.pointer[0] = -r.m[0][2] / (r.m[2][2] * kTan20);
  sample.pointer[1] = r.m[1][2] / (r.m[2][2] * kTan15);
  sample.pointerValid = std::fabs(sample.pointer[0]) <= kPointerReach && std::fabs(sample.pointer[1]) <= kPointerReach;
}

void FinishSample(Sample& sample) {
  if (!Host().onlineActive() && RequestedMplsMode(0) != 0) ProcessMotionPlus(sample, 0);
  AccumulateSolverResult(sample);
  CaptureMappedSample(sample);
}
}  // namespace TorvikWiimote
