// Atomic file replacement: the target holds the old or the new bytes, never a mix, whatever fails.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/atomic_file.h"
#include "support/death_test_style.h"
#include "support/temp_folder.h"

namespace {
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

// Counts whatever lies directly in the folder, without going into subfolders. The tests use it to
// notice temporary files without knowing how they are named.
size_t EntryCount(const std::filesystem::path& folder) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++count;
  }
  return count;
}

// A child process stages bytes for target and ends before the commit: no commit, no destructor. Forked, not
// started afresh: the child stages in this process's folder, and ends without running the static destructors.
void StageAndDie(const std::filesystem::path& target, const char* bytes) {
  const test_support::ScopedDeathTestStyle deathTestStyle("fast");
  // Exit code 0 tells the parent that the stage was opened and written. A staging failure ends
  // with 2, so it fails here and is not mistaken for a process that died in time.
  EXPECT_EXIT(
      {
        platform::StagedFile staged;
        int error = 0;
        if (!staged.Open(target, &error) || !staged.Write(bytes, &error)) std::_Exit(2);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(AtomicFile, ReplacesTheContentsWhole) {
  TempFolder temp;
  const std::filesystem::path target = temp / "file.txt";
  // The old text is longer than the new one, so a write over the old bytes without truncation
  // would leave a tail and fail the comparison.
  WriteFile(target, "old contents that are longer");
  int error = 0;
  ASSERT_TRUE(platform::ReplaceFileContents(target, "new", &error)) << error;
  EXPECT_EQ(ReadFile(target), "new");
  ASSERT_TRUE(platform::ReplaceFileContents(temp / "fresh.txt", "made", &error));
  EXPECT_EQ(ReadFile(temp / "fresh.txt"), "made");
  // The two targets are the only entries, so neither replacement left its temporary file behind.
  EXPECT_EQ(EntryCount(temp.path()), 2u);
}

TEST(AtomicFile, AProcessDyingBeforeTheRenameLeavesTheOldFile) {
  TempFolder temp;
  const std::filesystem::path target = temp / "Config.toml";
  WriteFile(target, "[video]\nwidescreen = true\n");
  StageAndDie(target, "[video]\nwidescreen = false\n");
  EXPECT_EQ(ReadFile(target), "[video]\nwidescreen = true\n");
  size_t staged = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    // Whatever is not the target must be the dead child's stage, which is found this way without
    // relying on its name.
    if (entry.path() == target) continue;
    ++staged;
    EXPECT_EQ(ReadFile(entry.path()), "[video]\nwidescreen = false\n") << "the new bytes were complete";
  }
  // Without this count the loop would pass just as well if the child had left no stage at all.
  EXPECT_EQ(staged, 1u);
}

TEST(AtomicFile, ALeftoverSweepSparesAStageStillOpenAndTakesADeadWritersOnly) {
  TempFolder temp;
  const std::filesystem::path target = temp / "file.txt";
  WriteFile(target, "old");
  StageAndDie(target, "dead");
  // The target and the dead child's stage. The open stage below makes it three, and the sweep has
  // to bring it back to two.
  ASSERT_EQ(EntryCount(temp.path()), 2u);
  platform::StagedFile staged;
  int error = 0;
  ASSERT_TRUE(staged.Open(target, &error));
  ASSERT_TRUE(staged.Write("new", &error));
  platform::RemoveStagedLeftovers(target);
  EXPECT_TRUE(std::filesystem::exists(staged.TemporaryPath())) << "another writer's open stage is not a leftover";
  EXPECT_EQ(EntryCount(temp.path()), 2u) << "the dead writer's stage is gone";
  // The commit comes after the sweep to show that the spared stage is still usable, not merely
  // present. Its rename uses up the temporary file, which leaves the target alone in the folder.
  ASSERT_TRUE(staged.Commit(&error)) << error;
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(EntryCount(temp.path()), 1u);
}

TEST(AtomicFile, AnAbandonedStageRemovesItsTemporaryFile) {
  TempFolder temp;
  const std::filesystem::path target = temp / "file.txt";
  WriteFile(target, "old");
  {
    // The inner block ends the stage's life without a commit, so its destructor has to do the
    // removal before the checks that follow.
    platform::StagedFile staged;
    int error = 0;
    ASSERT_TRUE(staged.Open(target, &error));
    ASSERT_TRUE(staged.Write("new", &error));
    EXPECT_TRUE(std::filesystem::exists(staged.TemporaryPath()));
    // The stage has to sit beside its target, because a rename cannot cross file systems.
    EXPECT_EQ(staged.TemporaryPath().parent_path(), temp.path());
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(EntryCount(temp.path()), 1u);
}

TEST(AtomicFile, AFailingRenameLeavesTheTargetAndNoTemporaryFile) {
  TempFolder temp;
  // A folder cannot be replaced by a file: the rename fails after the data is staged and synced.
  const std::filesystem::path target = temp / "occupied";
  std::filesystem::create_directory(target);
  // The file inside keeps the folder from being empty and shows afterwards that its contents were
  // not touched.
  WriteFile(target / "inside", "kept");
  int error = 0;
  EXPECT_FALSE(platform::ReplaceFileContents(target, "new", &error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(ReadFile(target / "inside"), "kept");
  // Only the folder itself is counted, since the count does not descend to the file inside it. A
  // second entry would be a forgotten temporary file.
  EXPECT_EQ(EntryCount(temp.path()), 1u);
}

TEST(AtomicFile, ReportsAFolderThatDoesNotExist) {
  TempFolder temp;
  int error = 0;
  // The missing part is the parent folder, so there is nowhere to put the temporary file and the
  // call fails before any rename.
  EXPECT_FALSE(platform::ReplaceFileContents(temp / "missing/file.txt", "x", &error));
  EXPECT_NE(error, 0);
}
}  // namespace
