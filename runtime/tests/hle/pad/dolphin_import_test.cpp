// Importing hand-written "GCPadNew.ini" files into the pad bindings, and the default place of that file.
#include <gtest/gtest.h>

#include <string>

#include "config/config_paths.h"
#include "config/runtime_config_file.h"
#include "hle/pad/dolphin_pad_config.h"
#include "hle/pad/input_bindings.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"

namespace {
using test_support::ScopedEnvironment;
using test_support::TempFolder;
using test_support::WriteFile;

// Fixture that writes a hand-made ini into a temporary folder and imports it into port 0. The
// import leaves its count, message, error and bindings for the test to compare.
class DolphinImportTest : public ::testing::Test {
 protected:
  // Runs after the members are constructed, so the config file is set up while userData_ is in
  // place.
  void SetUp() override { RuntimeConfigFile::EnsureConfigFile(); }
  void TearDown() override {
    std::string error;
    // Bindings are reached through static functions and outlive the fixture object, so port 0, the
    // target of these imports, is emptied for the next test.
    for (uint32_t control = 0; control < InputBindings::kControlCount; ++control) {
      InputBindings::SetExpression(0, control, "", error);
    }
  }
  std::string Ini(const std::string& text) {
    WriteFile(temp_ / "GCPadNew.ini", text);
    return (temp_ / "GCPadNew.ini").string();
  }
  // pad picks the [GCPadN] section and counts from one, while the 0 passed on is the destination
  // port and counts from zero. The two are independent.
  int32_t Import(const std::string& text, uint32_t pad) {
    return InputBindings::ImportDolphinConfig(Ini(text), pad, 0, message_, error_);
  }

  // temp_ must be declared before userData_, which takes its path on construction; destruction
  // runs in reverse, so the folder outlives its user.
  TempFolder temp_;
  test_support::ScopedUserData userData_{temp_.path()};
  // A marker value, so a test can tell a message left alone from one that was set to empty.
  std::string message_ = "untouched";
  std::string error_;
};

TEST_F(DolphinImportTest, ImportsTheChosenPadsButtonsAndCountsTheSkippedSticks) {
  const int32_t count = Import(
      "[GCPad1]\n"
      "Buttons/B = `Button B`\n"
      "[GCPad2]\n"
      "Device = SDL/0/Pad\n"
      "Buttons/A = `Button A`\n"
      "Main Stick/Up = `Axis Y-`\n",
      2);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(message_,
            "Imported 1 controls from SDL/0/Pad; skipped 1 (stick axes and unsupported inputs keep their existing "
            "mapping)");
  EXPECT_EQ(InputBindings::GetExpression(0, 0), "`Button A`");
  EXPECT_EQ(InputBindings::GetExpression(0, 1), "") << "pad 1's section is not read";
  // The key is numbered by the destination port plus one: section 2 was read, but port 0 is stored
  // under expr_1.
  EXPECT_EQ(RuntimeConfigFile::LoadConfigFileAt(userData_.SettledConfigFile()).expressions["expr_1_buttons_a"],
            "`Button A`");
}

TEST_F(DolphinImportTest, AnExpressionNestedOrChainedPastTheBoundIsSkippedWithTheParsersError) {
  testing::internal::CaptureStderr();
  // A has 100000 nested parentheses and B is a flat chain of 300001 ones, so they hit different
  // bounds. X comes after both to show that the import carries on past a refused line.
  const int32_t count = Import("[GCPad1]\nButtons/A = " + std::string(100000, '(') + "1" + std::string(100000, ')') +
                                   "\nButtons/B = 1" + [] {
                                     std::string chain;
                                     for (int i = 0; i < 300000; ++i) chain += "+1";
                                     return chain;
                                   }() + "\nButtons/X = `Button X`\n",
                               1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count, 1);
  EXPECT_NE(log.find("[runtime-config] import Buttons/A: expression nested too deeply\n"), std::string::npos);
  EXPECT_NE(log.find("[runtime-config] import Buttons/B: expression too long\n"), std::string::npos);
  EXPECT_EQ(InputBindings::GetExpression(0, 2), "`Button X`");
}

TEST_F(DolphinImportTest, SkipsEmptyUnknownAndUnparsableLines) {
  testing::internal::CaptureStderr();
  // The three imports are the L-Analog line and the two Start lines. Padding, tabs and carriage
  // returns around headers, keys and values are trimmed, otherwise neither the section nor the
  // trigger key would match.
  const int32_t count = Import(
      "; a comment\r\n"
      "  [GCPad1]  \r\n"
      "# another\r\n"
      "Buttons/B =\r\n"
      "Buttons/X = (\r\n"
      "Rumble/Motor = `Motor`\r\n"
      "C-Stick/Left = `Axis Z-`\r\n"
      "no equals sign here\r\n"
      "\tTriggers/L-Analog\t=  `Trigger L`  \r\n"
      "Buttons/Start = `Start`\r\n"
      "Buttons/Start = `Button 9`\r\n",
      1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count, 3) << "a repeated key counts twice";
  EXPECT_EQ(message_, "Imported 3 controls; skipped 2 (stick axes and unsupported inputs keep their existing mapping)");
  EXPECT_NE(log.find("[runtime-config] import Buttons/X: "), std::string::npos) << log;
  EXPECT_EQ(InputBindings::GetExpression(0, 1), "");
  EXPECT_EQ(InputBindings::GetExpression(0, 12), "`Trigger L`");
  // Both Start lines write the same control, and the later one wins.
  EXPECT_EQ(InputBindings::GetExpression(0, 5), "`Button 9`");
  EXPECT_EQ(error_, "") << "a bad line does not touch the caller's error";
}

TEST_F(DolphinImportTest, UnreadableFilesAndMissingSectionsFail) {
  // Section names are matched with their case, so [gcpad1] does not stand in for [GCPad1].
  EXPECT_EQ(Import("[gcpad1]\nButtons/A = `Button A`\n", 1), -1);
  EXPECT_EQ(error_, "[GCPad1] not found in " + (temp_ / "GCPadNew.ini").string());
  EXPECT_EQ(message_, "untouched");
  EXPECT_EQ(InputBindings::GetExpression(0, 0), "");

  const std::string missing = (temp_ / "absent.ini").string();
  EXPECT_EQ(InputBindings::ImportDolphinConfig(missing, 1, 0, message_, error_), -1);
  EXPECT_EQ(error_, "could not open " + missing);

  // The byte 0xFF never occurs in valid UTF-8, so the path cannot be converted.
  EXPECT_EQ(InputBindings::ImportDolphinConfig("bad \xff path", 1, 0, message_, error_), -1);
  EXPECT_FALSE(error_.empty()) << "a path that is not UTF-8 is an error, not an exception";

  InputExpr::ConfigPairs pairs;
  std::string device = "kept";
  // A section that is present but holds no bindings still reads successfully; a missing section is
  // what makes a read fail.
  ASSERT_TRUE(InputExpr::ReadDolphinConfig(Ini("[GCPad3]\nDevice =\n"), 3, pairs, device, error_));
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(device, "") << "an empty Device line clears the device";
}

TEST(DolphinDefaultPath, TheUserConfigFolderFirstThenBesideTheExecutable) {
  TempFolder folder;
  ScopedEnvironment xdg("XDG_CONFIG_HOME", folder.path().string());
  const std::string beside = RuntimeConfigFile::PathToUtf8(*RuntimeConfigFile::ExecutableDirectory() / "GCPadNew.ini");
  EXPECT_EQ(InputBindings::DefaultDolphinConfigPath(), beside) << "no such file in the user config folder";

  WriteFile(folder / "dolphin-emu" / "GCPadNew.ini", "[GCPad1]\n");
  EXPECT_EQ(InputBindings::DefaultDolphinConfigPath(), (folder / "dolphin-emu" / "GCPadNew.ini").string());

  // Hides the outer XDG_CONFIG_HOME for the rest of the test, so the lookup has to go through
  // HOME. The scoped objects unwind in reverse order.
  ScopedEnvironment noXdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnvironment home("HOME", folder.path().string());
  // After this rename the ini sits directly in .config, which must not be enough: the dolphin-emu
  // folder is part of the searched path.
  std::filesystem::rename(folder / "dolphin-emu", folder / ".config");
  EXPECT_EQ(InputBindings::DefaultDolphinConfigPath(), beside);
  std::filesystem::create_directories(folder / ".config" / "dolphin-emu");
  std::filesystem::rename(folder / ".config" / "GCPadNew.ini", folder / ".config" / "dolphin-emu" / "GCPadNew.ini");
  EXPECT_EQ(InputBindings::DefaultDolphinConfigPath(), (folder / ".config" / "dolphin-emu" / "GCPadNew.ini").string());
}
}  // namespace
