// Once per key: a key is first once, until the capped logs are reset or the set outgrows its capacity.
#include "logging/reported_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {
TEST(ReportedKeys, EachKeyIsFirstOnceUntilTheCappedLogsAreReset) {
  ReportedKeys<uint32_t> keys;
  EXPECT_TRUE(keys.First(7));
  EXPECT_FALSE(keys.First(7));
  EXPECT_TRUE(keys.First(8));
  ResetCappedLogs();
  EXPECT_TRUE(keys.First(7));
  EXPECT_TRUE(keys.First(8));
  EXPECT_FALSE(keys.First(8));
}

// With room for two, "a" and "b" fill the set and "a" is refused. Adding "c" goes past the
// capacity, so "a" counts as new again and is then remembered again.
TEST(ReportedKeys, PastItsCapacityEveryKeyIsNewAgain) {
  ReportedKeys<std::string> keys(2);
  EXPECT_TRUE(keys.First("a"));
  EXPECT_TRUE(keys.First("b"));
  EXPECT_FALSE(keys.First("a"));
  EXPECT_TRUE(keys.First("c"));
  EXPECT_TRUE(keys.First("a")) << "three keys are more than two: the set started afresh";
  EXPECT_FALSE(keys.First("a"));
}

TEST(ReportedKeys, ThreadsRacingOnOneKeyGetOneFirst) {
  ReportedKeys<uint32_t> keys;
  // Each thread adds only to its own element, so the counts need no lock. They are summed after
  // the joins.
  std::vector<int> firsts(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&keys, &firsts, t] {
      for (uint32_t key = 0; key < 1000; ++key) firsts[t] += keys.First(key) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  int total = 0;
  for (int count : firsts) total += count;
  // Eight threads offer the same 1000 keys. Two threads winning one key would push the sum above
  // 1000, and a key nobody won would leave it below.
  EXPECT_EQ(total, 1000);
}
}  // namespace
