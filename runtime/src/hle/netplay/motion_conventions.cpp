// Strict reading of the MotionPlus convention variables.
#include "hle/netplay/motion_conventions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace Quenbrisk::Netplay {
namespace {
// The whole text as one finite decimal number (leading white space allowed, nothing after it).
std::optional<double> FiniteNumber(const std::string& text) {
  // An empty variable counts as no number, so the caller prints its message and keeps the default.
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // `strtod` stops at the first character it can't use. An unmoved `end` means no digits, and
  // "1.5x" leaves `end` on the x. It accepts "inf" and "nan", which only the `isfinite` test turns
  // away.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::array<double, 3>> ThreeNumbers(const std::string& text) {
  std::array<double, 3> numbers{};
  size_t start = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const size_t comma = text.find(',', start);
    const bool last = i + 1 == numbers.size();
    // A comma must follow the first two fields and not the third. "1,1" fails at i = 1 for want of
    // a comma, and "1,1,1,1" fails at i = 2 because one is still there.
    if (last != (comma == std::string::npos)) return std::nullopt;
    const std::optional<double> number = FiniteNumber(text.substr(start, last ? std::string::npos : comma - start));
    if (!number) return std::nullopt;
    numbers[i] = *number;
    start = comma + 1;
  }
  return numbers;
}
}  // namespace

MotionPlusConventions ReadMotionPlusConventions() {
  MotionPlusConventions conventions;
  if (const char* signs = std::getenv("TORVIK_MPLS_SIGNS")) {
    if (const auto numbers = ThreeNumbers(signs)) {
      conventions.axisSigns = *numbers;
    } else {
      std::fprintf(stderr, "[quenbrisk] TORVIK_MPLS_SIGNS is not three numbers; the signs stay 1,1,1\n");
    }
  }
  if (const char* direction = std::getenv("TORVIK_MPLS_DIRSIGN")) {
    if (const std::optional<double> number = FiniteNumber(direction)) {
      // Only the sign is kept: -0.3 becomes -1, while 0 and 2.5 become +1. The axis values above
      // are stored as given.
      conventions.directionSign = *number < 0.0 ? -1.0 : 1.0;
    } else {
      std::fprintf(stderr, "[quenbrisk] TORVIK_MPLS_DIRSIGN is not a number; the direction sign stays +1\n");
    }
  }
  return conventions;
}
}  // namespace Quenbrisk::Netplay
