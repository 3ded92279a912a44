// The test process's own user-data folder outlives a child it forks that ends through exit().
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/death_test_style.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"

namespace {
TEST(TestUserDataFolderDeathTest, AForkedChildEndingThroughExitLeavesTheFolder) {
  // The fresh process of the death test makes a folder of its own (the variable is not passed on), and its exit
  // removes it; its forked child's exit, which runs the same static destructors, must not.
  const test_support::ScopedDeathTestStyle style("threadsafe");
  const char* variable = std::getenv("TORVIK_USERDATA_DIR");
  ASSERT_NE(variable, nullptr);
  const std::string folder = variable;
  const test_support::ScopedEnvironment unset("TORVIK_USERDATA_DIR", std::nullopt);
  EXPECT_EXIT(
      {
        const int status = test_support::RunInForkedChild([] {});
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::_Exit(2);
        if (!std::filesystem::is_directory(folder)) std::_Exit(3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}
}  // namespace
