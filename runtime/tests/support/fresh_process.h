// Runs a test's body in a fresh process of the test binary (a thread-safe death test), for state that lives once
// per process: the body sees it as a run's first use, whatever ran before and however often the test repeats.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/death_test_style.h"

namespace test_support {
// Runs the body and prints its failures on standard error, which the death test shows; returns how many.
template <typename Body>
int ReportedFailuresOf(Body& body) {
  testing::TestPartResultArray results;
  {
    const testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    body();
  }
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    ++failures;
    std::fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                 result.message());
  }
  std::fflush(nullptr);
  return failures;
}

template <typename Body>
void ExpectPassesInAFreshProcess(Body&& body) {
  const ScopedDeathTestStyle style("threadsafe");
  EXPECT_EXIT(std::_Exit(ReportedFailuresOf(body) == 0 ? 0 : 1), testing::ExitedWithCode(0), "");
}
}  // namespace test_support
