// Run-log folder names, their creation and the removal of old entries in "Logs".
#include <gtest/gtest.h>

#include "fatal/run_log_directory.h"
#include "support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
using test_support::TempFolder;

// Checks how run folders are named, pruned by age and created, using temporary folders and fixed
// start times and process ids. The process id keeps apart two runs that start in the same second.
// Creation prunes old entries in the same "Logs" folder, and the process-wide directory is then
// one fixed path built under the user-data folder.
TEST(RunLogFolder, IsNamedFromProfileStartTimeAndProcessId) {
  EXPECT_EQ(RunLogs::RunFolderName(0, 1700000000, 4242), "base_1700000000_pid4242");
  EXPECT_EQ(RunLogs::RunFolderName(1, 1700000000, 4242), "gildercrest_1700000000_pid4242");
  EXPECT_NE(RunLogs::RunFolderName(0, 1700000000, 1), RunLogs::RunFolderName(0, 1700000000, 2));
}

// Ages are taken from one fixed now, so the outcome does not depend on how long the test runs. The
// "edge" entry is 95 hours old, one hour inside the 96-hour limit, and stays.
TEST(RunLogFolder, RemovesEntriesOlderThanFourDays) {
  TempFolder temp;
  const std::filesystem::path logs = temp / "Logs";
  const auto now = std::filesystem::file_time_type::clock::now();
  const struct {
    const char* name;
    bool folder;
    std::chrono::hours age;
    bool kept;
  } entries[] = {
      {"base_1_pid1", true, 5 * 24h, false},
      {"base_2_pid2", true, 3 * 24h, true},
      {"hang_dump.txt", false, 5 * 24h, false},
      {"recent.txt", false, 1h, true},
      {"edge", true, 4 * 24h - 1h, true},
  };
  for (const auto& e : entries) {
    const std::filesystem::path path = logs / e.name;
    if (e.folder) {
      std::filesystem::create_directories(path / "inner");
      test_support::WriteFile(path / "inner/crash_exception.txt", "x");
    } else {
      std::filesystem::create_directories(logs);
      test_support::WriteFile(path, "x");
    }
    // Must come after the inner files are written, since adding entries to a folder renews its own
    // write time. The inner files stay fresh, so the removal of base_1_pid1 shows that the age of
    // the top entry decides.
    std::filesystem::last_write_time(path, now - e.age);
  }
  RunLogs::RemoveEntriesOlderThan(logs, now, RunLogs::kRetention);
  for (const auto& e : entries) EXPECT_EQ(std::filesystem::exists(logs / e.name), e.kept) << e.name;
  // A folder that does not exist must be accepted without an exception.
  RunLogs::RemoveEntriesOlderThan(temp / "missing", now, RunLogs::kRetention);
}

TEST(RunLogFolder, IsCreatedInsideLogsAfterPruning) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "Logs/base_1_pid1");
  std::filesystem::last_write_time(temp / "Logs/base_1_pid1",
                                   std::filesystem::file_time_type::clock::now() - 100 * 24h);
  const std::filesystem::path run = RunLogs::CreateRunLogDirectory(temp.path(), 1700000000, 77);
  EXPECT_EQ(run, temp / "Logs/base_1700000000_pid77");
  EXPECT_TRUE(std::filesystem::is_directory(run));
  EXPECT_FALSE(std::filesystem::exists(temp / "Logs/base_1_pid1"));
}

TEST(RunLogFolder, IsMadeOncePerProcess) {
  TempFolder temp;
  test_support::ScopedEnvironment userData("TORVIK_USERDATA_DIR", temp.path().string());
  const std::filesystem::path& first = GetRunLogDirectory();
  // Comparing addresses shows that both calls return the same object, not just equal paths.
  EXPECT_EQ(&GetRunLogDirectory(), &first);
  EXPECT_EQ(first.parent_path().filename(), "Logs");
  EXPECT_EQ(first.filename().string().rfind("base_", 0), 0u);
}
}  // namespace
