// The gyroscope bias estimator of the DualSense path: learns the drift while the controller rests.
#pragma once

#include "hle/wpad/motion_math.h"

namespace TorvikMotion {
struct Bias {
  Vec mean;       // running mean of the current still span
  Vec committed;  // subtracted from every rate
  double stillSeconds = 0.0;

  // rate in rad/s, acceleration in g; returns the rate without the bias, tiny components zeroed.
  Vec correct(Vec rate, Vec acceleration, double dt);
};
}  // namespace TorvikMotion
