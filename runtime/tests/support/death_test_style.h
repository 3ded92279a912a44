// The death-test style for one scope, given back at its end, so that no test leaves its style to the tests after
// it: "threadsafe" starts the child as a fresh process (for state that must not be inherited, or once threads run),
// "fast" forks it with the parent's state.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {
class ScopedDeathTestStyle {
 public:
  explicit ScopedDeathTestStyle(const char* style) : saved_(GTEST_FLAG_GET(death_test_style)) {
    GTEST_FLAG_SET(death_test_style, style);
  }
  ~ScopedDeathTestStyle() { GTEST_FLAG_SET(death_test_style, saved_); }
  ScopedDeathTestStyle(const ScopedDeathTestStyle&) = delete;
  ScopedDeathTestStyle& operator=(const ScopedDeathTestStyle&) = delete;

 private:
  std::string saved_;
};
}  // namespace test_support
