// Gyroscope bias: a running mean over still spans, committed after one second of rest.
#include "hle/wpad/gyro_bias.h"

#include <cmath>

namespace TorvikMotion {
namespace {
constexpr double kStillRate = 0.12;          // rad/s
constexpr double kStillGravityError = 0.08;  // g
constexpr double kStillSpread = 0.012;       // rad/s from the running mean
constexpr double kCommitSeconds = 1.0;
constexpr double kDeadBand = 0.025;  // rad/s

double DeadBand(double value) { return std::fabs(value) < kDeadBand ? 0.0 : value; }
}  // namespace

Vec Bias::correct(Vec rate, Vec acceleration, double dt) {
  const bool still = TorvikWiimote::Len(rate) <= kStillRate &&
                     std::fabs(TorvikWiimote::Len(acceleration) - 1.0) <= kStillGravityError &&
                     (stillSeconds <= 0.0 || TorvikWiimote::Len(rate - mean) <= kStillSpread);
  if (!still) {
    stillSeconds = 0.0;
    mean = {};
  } else {
    stillSeconds += dt;
    mean = mean + (rate - mean) * (dt / stillSeconds);
    if (stillSeconds >= kCommitSeconds) committed = mean;
  }
  const Vec corrected = rate - committed;
  return {DeadBand(corrected.x), DeadBand(corrected.y), DeadBand(corrected.z)};
}
}  // namespace TorvikMotion
