// The MotionPlus sign conventions chosen by TORVIK_MPLS_SIGNS and TORVIK_MPLS_DIRSIGN.
#pragma once

#include <array>

namespace Quenbrisk::Netplay {
struct MotionPlusConventions {
  std::array<double, 3> axisSigns{1.0, 1.0, 1.0};
  double directionSign = 1.0;
  bool operator==(const MotionPlusConventions&) const = default;
};

// Reads both variables strictly: a value that is not exactly three finite numbers (signs) or one finite number
// (direction), trailing text and "nan" included, is refused with a line on standard error and the default kept.
MotionPlusConventions ReadMotionPlusConventions();
}  // namespace Quenbrisk::Netplay
