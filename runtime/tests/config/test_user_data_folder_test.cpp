// The test process's own user-data folder outlives a forked death-test child that ends through exit().
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/death_test_style.h"

namespace {
TEST(TestUserDataFolderDeathTest, AForkedChildEndingThroughExitLeavesTheFolder) {
  const char* folder = std::getenv("TORVIK_USERDATA_DIR");
  ASSERT_NE(folder, nullptr);
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  const test_support::ScopedDeathTestStyle style("fast");
  // exit() runs the child's static destructors, the test environment's among them.
  EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
}
}  // namespace
