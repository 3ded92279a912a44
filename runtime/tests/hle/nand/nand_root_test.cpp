/*
 * Checks how the NAND root is chosen, filled and reported at start-up. A configured folder must
 * already exist, and without one a managed folder is created, seeded from the bootstrap payload
 * and marked. PrepareNandRoot then goes on to the settings file, and each step reports trouble
 * through the outcome's failure, with a message and a path. Existing files are kept, and
 * interrupted or failed copies must leave no half-written file under a final name. The fixture
 * gives each test its own payload, managed folder and working directory in a scratch folder.
 */
#include "hle/nand/nand_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "hle/nand/nand_settings.h"
#include "hle/nand/nand_test_support.h"
#include "support/limited_space.h"

namespace {
namespace fs = std::filesystem;
using nand_test::ReadFile;
using nand_test::WriteFile;
using RuntimeNandPath::NandRootInputs;

class NandRoot : public testing::Test {
 protected:
  void SetUp() override {
    for (std::string_view entry : RuntimeNandPath::kBootstrapFiles) {
      // Each payload file holds its own relative name, so a copy that landed under the wrong name
      // shows up in the content.
      WriteFile(payload() / entry, "payload:" + std::string(entry));
    }
  }
  fs::path exeDir() const { return scratch_.path() / "bin"; }
  fs::path payload() const { return exeDir() / "wii_bootstrap"; }
  fs::path managed() const { return scratch_.path() / "UserData" / "NAND"; }
  // The order is configured root, managed root, executable folder, working directory. Tests that
  // need a missing one spell out the braces themselves.
  NandRootInputs Inputs(std::optional<fs::path> configured = std::nullopt) const {
    return {std::move(configured), managed(), exeDir(), scratch_.path() / "cwd"};
  }

  nand_test::ScratchFolder scratch_;
};

TEST_F(NandRoot, ManagedRootIsSeededAndMarked) {
  const auto outcome = RuntimeNandPath::PrepareNandRoot(Inputs(), 1'700'000'123);
  ASSERT_FALSE(outcome.failure) << outcome.failure->message;
  EXPECT_EQ(outcome.root, managed());
  EXPECT_EQ(ReadFile(managed() / ".qzr_recompiled_managed_nand"), "version=1\n");
  for (std::string_view entry : RuntimeNandPath::kBootstrapFiles) {
    EXPECT_EQ(ReadFile(managed() / entry), "payload:" + std::string(entry));
  }
  EXPECT_TRUE(RuntimeNandSettings::Read(managed()));
}

TEST_F(NandRoot, ExistingFilesAndMarkerAreKeptByteForByte) {
  // The length 6 is needed: the text holds a zero byte, and without a length the string would end
  // after "mine".
  WriteFile(managed() / "shared2/wc24/nwc24msg.cfg", std::string("mine\0\xff", 6));
  fs::create_directories(managed() / ".qzr_recompiled_managed_nand");  // even a folder counts as present
  ASSERT_FALSE(RuntimeNandPath::CreateManagedNandRoot(Inputs()).failure);
  EXPECT_EQ(ReadFile(managed() / "shared2/wc24/nwc24msg.cfg"), std::string("mine\0\xff", 6));
  EXPECT_TRUE(fs::is_directory(managed() / ".qzr_recompiled_managed_nand"));
  // The files that were missing are still seeded around the one that was kept.
  EXPECT_EQ(ReadFile(managed() / "shared2/wc24/mbox/wc24send.mbx"), "payload:shared2/wc24/mbox/wc24send.mbx");
}

// Entries are copied in list order, so with entry 4 gone, entry 3 is there and entry 5 was not
// tried.
TEST_F(NandRoot, SeedingStopsAtTheFirstMissingPayloadEntry) {
  fs::remove(payload() / RuntimeNandPath::kBootstrapFiles[4]);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RuntimeNandPath::SeedMissingBootstrapFiles(managed(), payload()));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("[nand] could not create "));
  EXPECT_TRUE(fs::exists(managed() / RuntimeNandPath::kBootstrapFiles[3]));
  EXPECT_FALSE(fs::exists(managed() / RuntimeNandPath::kBootstrapFiles[5]));
}

TEST_F(NandRoot, AnInterruptedCopyLeavesNoNameAndIsRepairedNextTime) {
  const std::string misc(64 * 1024, 'm');
  WriteFile(payload() / RuntimeNandPath::kBootstrapFiles[0], misc);
  for (const auto kind : {test_support::LimitedSpace::Kind::Tmpfs, test_support::LimitedSpace::Kind::FileSizeLimit}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Clears what the previous round seeded: existing files are kept, so the copy under test would
    // otherwise be skipped.
    fs::remove_all(managed());
    {
      // Lives in an inner block because its end lifts the limit, and the repair below needs the
      // full room.
      test_support::LimitedSpace space(managed(), kind);
      if (!space.available()) continue;
      // 8 KiB cannot hold the 64 KiB first file, so the copy breaks off part-way.
      space.LeaveRoom(8 * 1024);
      testing::internal::CaptureStderr();
      EXPECT_FALSE(RuntimeNandPath::SeedMissingBootstrapFiles(managed(), payload()));
      // The text is not checked, but the capture has to be ended before another one can begin.
      testing::internal::GetCapturedStderr();
      EXPECT_FALSE(fs::exists(managed() / RuntimeNandPath::kBootstrapFiles[0])) << "no truncated file stays";
      // The folder must be completely empty, so a staged copy under a temporary name would be
      // noticed as well.
      EXPECT_EQ(std::distance(fs::directory_iterator(managed() / "shared2/wc24"), fs::directory_iterator()), 0);
    }
    EXPECT_TRUE(RuntimeNandPath::SeedMissingBootstrapFiles(managed(), payload()));
    EXPECT_TRUE(ReadFile(managed() / RuntimeNandPath::kBootstrapFiles[0]) == misc) << "whole after the repair";
  }
}

TEST_F(NandRoot, AFirstRunOnADiskWithoutRoomSaysSo) {
  WriteFile(payload() / RuntimeNandPath::kBootstrapFiles[0], std::string(64 * 1024, 'm'));
  test_support::ForEachLimitedSpace(scratch_.path() / "seeding", [&](test_support::LimitedSpace& space) {
    space.LeaveRoom(8 * 1024);
    testing::internal::CaptureStderr();
    // No root is configured, so the managed one inside the limited space is created and its first
    // seeded file hits the limit.
    const auto outcome = RuntimeNandPath::PrepareNandRoot({std::nullopt, space.folder() / "NAND", exeDir(), {}}, 5);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.failure);
    // The same reason, file and system error included, has to reach both the outcome's message and
    // the log.
    const std::string reason = "could not create " +
                               (space.folder() / "NAND" / RuntimeNandPath::kBootstrapFiles[0]).string() + " (" +
                               std::strerror(space.fullError()) + ")";
    EXPECT_EQ(outcome.failure->message, "Unable to initialize managed NAND: " + reason);
    EXPECT_THAT(log, testing::HasSubstr("[nand] " + reason));
  });
  // A configured root without a payload is used as it is: the settings file is the first thing written there. A
  // file-size limit cannot stop a file that small, so only a full file system is tried.
  test_support::LimitedSpace space(scratch_.path() / "settings", test_support::LimitedSpace::Kind::Tmpfs);
  // A plain return instead of a skip, because the first half of the test has already run and
  // should count.
  if (!space.available()) return;
  space.LeaveRoom(0);
  testing::internal::CaptureStderr();
  // The configured root passes as an existing folder and there is no payload to seed from, so the
  // failure can come from the settings file alone.
  const auto outcome = RuntimeNandPath::PrepareNandRoot({space.folder(), managed(), std::nullopt, {}}, 5);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->message, std::string("Cannot persist NAND setting.txt: ") + std::strerror(ENOSPC));
}

TEST_F(NandRoot, LeftoversOfAnInterruptedSetUpAreRemovedAtTheNextStart) {
  const fs::path wc24 = managed() / "shared2/wc24";
  const fs::path settingsFolder = RuntimeNandSettings::FilePath(managed()).parent_path();
  // A staged name is the final name plus ".tmp" and twelve hex digits. The "-mine" file below does
  // not fit that pattern and must survive the clean-up.
  WriteFile(wc24 / "misc.bin.tmp0123456789ab", "partial");
  WriteFile(wc24 / "nwc24dl.bin.tmp0123456789ab", "partial");
  WriteFile(wc24 / "misc.bin.tmp-mine", "kept: not a staged name");
  // 4194305 is past the largest process id Linux gives: no process of it is running.
  WriteFile(settingsFolder / ".setting-init-4194305-123-0-0" / "setting.txt", "partial");
  // An empty leftover folder has to go too, not just one with a partial file in it.
  fs::create_directories(settingsFolder / ".setting-init-4194305-123-1-0");

  ASSERT_FALSE(RuntimeNandPath::PrepareNandRoot(Inputs(), 1'700'000'123).failure);
  EXPECT_FALSE(fs::exists(wc24 / "misc.bin.tmp0123456789ab"));
  EXPECT_FALSE(fs::exists(wc24 / "nwc24dl.bin.tmp0123456789ab"));
  EXPECT_EQ(ReadFile(wc24 / "misc.bin.tmp-mine"), "kept: not a staged name");
  EXPECT_FALSE(fs::exists(settingsFolder / ".setting-init-4194305-123-0-0"));
  EXPECT_FALSE(fs::exists(settingsFolder / ".setting-init-4194305-123-1-0"));
  EXPECT_TRUE(RuntimeNandSettings::Read(managed()));
}

// The payload beside the executable wins over the one below the working directory. For the latter,
// the folder shared2/wc24 is enough, with no files in it.
TEST_F(NandRoot, PayloadSearchOrder) {
  const fs::path cwd = scratch_.path() / "cwd";
  const fs::path local = cwd / "runtime/assets/wii";
  fs::create_directories(local / "shared2/wc24");
  EXPECT_EQ(RuntimeNandPath::BootstrapPayloadPath(exeDir(), cwd), payload());
  EXPECT_EQ(RuntimeNandPath::BootstrapPayloadPath(std::nullopt, cwd), local);
  // A payload in a parent of the working directory is not used.
  EXPECT_EQ(RuntimeNandPath::BootstrapPayloadPath(std::nullopt, cwd / "deeper"), std::nullopt);
}

TEST_F(NandRoot, ConfiguredRootRules) {
  const fs::path configured = scratch_.path() / "mine";
  fs::create_directories(configured);
  // Neither an executable folder nor a payload below the scratch folder is given, so nothing can
  // be seeded. That is fatal for a managed root but not for a configured one.
  auto outcome = RuntimeNandPath::ResolveNandRootPath({configured, managed(), std::nullopt, scratch_.path()});
  EXPECT_FALSE(outcome.failure) << "a configured root without payload is used after the warning";
  EXPECT_EQ(outcome.root, configured);
  EXPECT_FALSE(fs::exists(managed()));

  WriteFile(scratch_.path() / "file", "x");
  // An empty path counts as configured and fails like the others, instead of falling back to the
  // managed root.
  for (const fs::path& bad : {scratch_.path() / "file", scratch_.path() / "missing", fs::path()}) {
    outcome = RuntimeNandPath::ResolveNandRootPath(Inputs(bad));
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->message, "Configured NAND root is not an existing directory");
    EXPECT_EQ(outcome.failure->path, bad);
  }
}

TEST_F(NandRoot, ManagedRootWithoutPayloadFails) {
  const auto outcome = RuntimeNandPath::CreateManagedNandRoot({std::nullopt, managed(), std::nullopt, fs::path()});
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->message, "Unable to initialize managed NAND");
  // The marker must not appear on a root that was not seeded, or the folder would look like a
  // finished managed one.
  EXPECT_FALSE(fs::exists(managed() / ".qzr_recompiled_managed_nand"));
}

TEST_F(NandRoot, InvalidSettingsFailWithTheFilePath) {
  WriteFile(RuntimeNandSettings::FilePath(managed()), "short");
  const auto outcome = RuntimeNandPath::PrepareNandRoot(Inputs(), 5);
  ASSERT_TRUE(outcome.failure);
  // The failure names the settings file and not the root, so the user can see which file to
  // repair.
  EXPECT_EQ(outcome.failure->path, RuntimeNandSettings::FilePath(managed()));
}

// Each statement runs in a child process, whose exit code and stderr are matched, because the call
// ends the process.
TEST(NandRootDeathTest, FatalStopExitsWithOneAndBothLines) {
  EXPECT_EXIT(RuntimeNandPath::FailNandRoot("Unable to create managed NAND root", "/x/NAND"),
              testing::ExitedWithCode(1),
              "\\[nand\\] ERROR: Unable to create managed NAND root: /x/NAND\n\\[nand\\] Set \\[paths\\] nand_root");
  // With an empty path the line ends right after the message, without a colon.
  EXPECT_EXIT(RuntimeNandPath::FailNandRoot("No path", ""), testing::ExitedWithCode(1), "\\[nand\\] ERROR: No path\n");
}
}  // namespace
