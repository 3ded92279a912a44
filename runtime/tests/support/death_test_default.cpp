// Death tests start their child as a fresh process unless a test asks for a fork: the tests before them leave
// threads (the mix worker, the settings write-back, watchdogs) whose state a forked child would have without the
// threads, and a child that calls exit() would wait for them or crash in their destructors. An environment, not a
// listener: the fresh child, where listeners hear nothing, must not fork again.
#include <gtest/gtest.h>

namespace {
struct ThreadsafeDeathTests : testing::Environment {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);
}  // namespace
