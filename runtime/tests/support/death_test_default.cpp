// Death tests start their child as a fresh process unless a test asks for a fork: the tests before them leave
// threads (the mix worker, the settings write-back, watchdogs) whose state a forked child would have without the
// threads, and a child that calls exit() would wait for them or crash in their destructors.
#include <gtest/gtest.h>

namespace {
struct ThreadsafeDeathTests : testing::EmptyTestEventListener {
  void OnTestProgramStart(const testing::UnitTest&) override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

const bool g_registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ThreadsafeDeathTests);
  return true;
}();
}  // namespace
