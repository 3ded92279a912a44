/*
 * Checks how the NAND settings file is created, read back and left alone once it exists, and how a
 * console identity comes out of its fields. Ensure works below a scratch root and either leaves a
 * valid setting.txt there or returns false with a message, after which the tests look at the
 * folder for changed bytes and leftover directories. The clock is passed in as a number, so the
 * serial is known in advance. The identity tests at the end use plain serials and maps and touch
 * no files.
 */
#include "hle/nand/nand_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "hle/nand/console_identity.h"
#include "hle/nand/nand_test_support.h"

namespace {
namespace fs = std::filesystem;
using nand_test::ReadFile;
using nand_test::WriteFile;

class NandSettings : public testing::Test {
 protected:
  nand_test::ScratchFolder root_;
  fs::path file() const { return RuntimeNandSettings::FilePath(root_.path()); }
  bool Ensure(int64_t now, std::string* message) {
    return RuntimeNandSettings::Ensure(root_.path(), *message, now);
  }
};

TEST_F(NandSettings, CreatesOnceAndRoundTrips) {
  std::string message;
  ASSERT_TRUE(Ensure(1'700'000'123, &message)) << message;
  EXPECT_EQ(fs::file_size(file()), 256u);
  const auto settings = RuntimeNandSettings::Read(root_.path());
  ASSERT_TRUE(settings);
  // The serial is the last nine digits of the clock: 1'700'000'123 gives 700000123.
  EXPECT_EQ(settings->at("SERNO"), "700000123");
  const std::string first = ReadFile(file());
  // This clock would give the serial 000000005, so a rewrite would show as changed bytes.
  ASSERT_TRUE(Ensure(5, &message));
  EXPECT_EQ(ReadFile(file()), first) << "an existing file is never rewritten";
  // No scratch folder is left beside it.
  for (const auto& entry : fs::directory_iterator(file().parent_path())) {
    EXPECT_EQ(entry.path().filename(), "setting.txt");
  }
}

TEST_F(NandSettings, InvalidExistingFilesAreKept) {
  const std::string invalid = "Existing NAND setting.txt is unreadable or invalid; restore it from this console's backup";
  std::string message;
  // One byte short of the 256 that a created file has. The refusal must keep these bytes, as they
  // may be all that is left to restore from.
  WriteFile(file(), std::string(255, 'x'));
  EXPECT_FALSE(Ensure(5, &message));
  EXPECT_EQ(message, invalid);
  EXPECT_EQ(ReadFile(file()), std::string(255, 'x'));

  WriteFile(file(), std::string(256, '\0'));  // decodes to key bytes: no identity
  EXPECT_FALSE(Ensure(5, &message));
  EXPECT_EQ(message, invalid);

  // A directory at the file's path counts as existing but unreadable, not as absent, so nothing is
  // created in its place.
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_FALSE(Ensure(5, &message));
  EXPECT_EQ(message, invalid);
}

TEST_F(NandSettings, ClockMessage) {
  std::string message;
  // The last nine digits are all zero, and such a serial is no valid identity. It is reported as a
  // clock error before any file appears.
  EXPECT_FALSE(Ensure(2'000'000'000, &message));
  EXPECT_EQ(message, "Cannot initialize NAND settings: invalid system clock");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(NandSettings, UnwritableFolderLeavesNoScratch) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::create_directories(file().parent_path());
  // Without write permission the folder can still be inspected, so Ensure gets past its look for
  // an existing file and fails only when it makes the scratch directory.
  fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  std::string message;
  EXPECT_FALSE(Ensure(5, &message));
  EXPECT_TRUE(message.starts_with("Cannot create temporary NAND settings directory: ")) << message;
  fs::permissions(file().parent_path(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(file().parent_path()));
}

TEST_F(NandSettings, PathThroughAFileCannotBeInspected) {
  // Whether setting.txt exists cannot be settled when its parent is a regular file. That has a
  // message of its own and is not taken for an absent file to create.
  WriteFile(file().parent_path(), "a file where the folder belongs");
  std::string message;
  EXPECT_FALSE(Ensure(5, &message));
  EXPECT_TRUE(message.starts_with("Cannot inspect NAND setting.txt: ")) << message;
}

TEST_F(NandSettings, ScratchDirectoryTakesTheNextFreeName) {
  std::error_code error;
  // The number at the end counts up past names already in use, so with 0 taken the result is 1 and
  // the existing directory is not shared.
  fs::create_directory(root_.path() / ".setting-init-b-0");
  const auto made = RuntimeNandSettings::CreateScratchDirectory(root_.path(), "b", error);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->filename(), ".setting-init-b-1");
  // A missing parent is an error, not a taken name: the search has to end with the error set
  // instead of trying further numbers.
  EXPECT_FALSE(RuntimeNandSettings::CreateScratchDirectory(root_.path() / "missing", "b", error));
  EXPECT_TRUE(error);
}

// Another copy of the program creating the file at the same moment keeps its scratch directory.
TEST_F(NandSettings, TheScratchDirectoryOfARunningProcessIsNoLeftover) {
  // The first number in the name is the owner's process id. This test's own id stands for a
  // process that is certainly alive.
  const fs::path running =
      file().parent_path() / (".setting-init-" + std::to_string(::getpid()) + "-123-0-0") / "setting.txt";
  WriteFile(running, "being written");
  // Linux process ids do not go above 4194304, so no running process can own this one and Ensure
  // clears it away.
  const fs::path dead = file().parent_path() / ".setting-init-4194305-123-0-0";
  fs::create_directories(dead);
  std::string message;
  ASSERT_TRUE(Ensure(1'700'000'123, &message)) << message;
  EXPECT_EQ(ReadFile(running), "being written");
  EXPECT_FALSE(fs::exists(dead));
}

TEST(ConsoleIdentity, MacRule) {
  // FNV-1a of "700000123", low 24 bits.
  uint32_t hash = 0x811C9DC5u;
  for (char c : std::string("700000123")) hash = (hash ^ static_cast<uint8_t>(c)) * 0x01000193u;
  const auto mac = RuntimeConsoleIdentity::MacAddressForSerial("700000123");
  EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x00, 0x09, 0xBF, uint8_t(hash >> 16), uint8_t(hash >> 8), uint8_t(hash)}));
  // Over many serials: the vendor prefix, and never an all-zero or all-one tail.
  for (int64_t t = 1; t < 3'000'000; ++t) {
    const auto m = RuntimeConsoleIdentity::MacAddressForSerial(RuntimeNandSettings::GenerateSerial(t));
    ASSERT_EQ(m[0], 0x00);
    ASSERT_EQ(m[1], 0x09);
    ASSERT_EQ(m[2], 0xBF);
    const uint32_t tail = (uint32_t(m[3]) << 16) | (uint32_t(m[4]) << 8) | m[5];
    ASSERT_NE(tail, 0u);
    ASSERT_NE(tail, 0xFFFFFFu);
  }
}

TEST(ConsoleIdentity, FromSettings) {
  const auto identity = RuntimeConsoleIdentity::FromSettings(
      {{"SERNO", "000000001"}, {"CODE", "LEH"}, {"AREA", "EUR"}, {"GAME", "EU"}, {"MODEL", "x"}});
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->serialNumber, "000000001");
  EXPECT_EQ(identity->productCode, "LEH");
  EXPECT_EQ(identity->area, "EUR");
  EXPECT_EQ(identity->gameRegion, "EU");
  // A serial by itself is not enough: the code, area and game are missing, so there is no
  // identity.
  EXPECT_FALSE(RuntimeConsoleIdentity::FromSettings({{"SERNO", "1"}}));
}
}  // namespace
