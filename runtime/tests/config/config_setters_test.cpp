// The typed setters: their checks, the value texts they write back and the snapshot they patch.
#include <gtest/gtest.h>

#include <cmath>

#include "config/config_setters.h"
#include "config/runtime_config_file.h"
#include "config/settings_write_back.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"

namespace {
using test_support::ReadFile;
using test_support::TempFolder;

// Members are built in declaration order: the temporary folder first, then the user data that
// takes its path, then the snapshot copy. Reordering them would hand userData_ a path from an
// object not built yet. TearDown runs while all three still exist.
class ConfigSetters : public ::testing::Test {
 protected:
  // The setters patch the process's snapshot: later tests get it back as it was.
  void TearDown() override { RuntimeConfigFile::Get() = saved_; }
  std::string File() const { return userData_.SettledConfigText(); }
  // The line breaks on both sides make this a whole-line match, so "volume = 1" is not found
  // inside "music_volume = 1" or "volume = 1.5". The very first line of the file can't match,
  // since no line break comes before it.
  bool FileHas(const std::string& line) const { return File().find("\n" + line + "\n") != std::string::npos; }

  TempFolder temp_;
  test_support::ScopedUserData userData_{temp_.path()};
  const RuntimeUserConfig saved_ = RuntimeConfigFile::Get();
};

TEST_F(ConfigSetters, FailedChecksChangeNothing) {
  // A copy, not a reference: Get() hands out the live snapshot, which would compare equal to
  // itself whatever the setters did.
  const RuntimeUserConfig before = RuntimeConfigFile::Get();
  RuntimeConfigFile::EnsureConfigFile();
  const std::string fileBefore = File();
  EXPECT_FALSE(RuntimeConfigFile::SetWindowSize(1280, 0));
  EXPECT_FALSE(RuntimeConfigFile::SetWindowSize(0, 720));
  EXPECT_FALSE(RuntimeConfigFile::SetFrameInterpolationFps(240));
  // One past the highest index used below, where button 11 is accepted.
  EXPECT_FALSE(RuntimeConfigFile::SetControllerButton(12, "Button 1"));
  EXPECT_FALSE(RuntimeConfigFile::SetDisplayMode("Windowed"));
  // NaN is refused, while numbers outside the range are clamped. It compares false with every
  // bound, so a plain clamp could let it through.
  EXPECT_FALSE(RuntimeConfigFile::SetAudioVolume(std::nanf("")));
  EXPECT_EQ(File(), fileBefore);
  EXPECT_EQ(RuntimeConfigFile::Get().window_width, before.window_width);
  EXPECT_EQ(RuntimeConfigFile::Get().frame_interpolation_fps, before.frame_interpolation_fps);
}

TEST_F(ConfigSetters, WriteTheirKeysAndPatchTheSnapshot) {
  RuntimeConfigFile::EnsureConfigFile();
  ASSERT_TRUE(RuntimeConfigFile::SetWindowSize(1280, 720));
  // A negative coordinate is valid, unlike a zero width or height.
  ASSERT_TRUE(RuntimeConfigFile::SetWindowPosition(-8, 30));
  ASSERT_TRUE(RuntimeConfigFile::SetResolutionMultiplier(2.0f));
  // The quotes inside the binding must be escaped in the file and come back unescaped on reading.
  ASSERT_TRUE(RuntimeConfigFile::SetControllerButton(11, "Axis \"0\"+"));
  ASSERT_TRUE(RuntimeConfigFile::SetMuteHotkey(77));
  ASSERT_TRUE(RuntimeConfigFile::SetDisplayMode("borderless"));
  ASSERT_TRUE(RuntimeConfigFile::SetDisabledPostProcessingPaths(16));
  ASSERT_TRUE(RuntimeConfigFile::SetFrameInterpolationFps(120));
  // Volumes are clamped to 0..1 rather than refused: 1.5 is stored as 1 and -2 as 0, in the file
  // and in the snapshot.
  ASSERT_TRUE(RuntimeConfigFile::SetAudioVolume(1.5f));
  ASSERT_TRUE(RuntimeConfigFile::SetMusicVolume(-2.0f));
  ASSERT_TRUE(RuntimeConfigFile::SetControllerExpression("expr_1_a", "A | B # c"));
  ASSERT_TRUE(RuntimeConfigFile::SetWiiAccelOffset({0.0, -0.125, 1.0}));
  ASSERT_TRUE(RuntimeConfigFile::FlushSettings());

  // One setter can write several keys, such as width and height. Button 11 lands under the key
  // "right", and the mask 16 is written in hexadecimal.
  for (const char* line : {"window_width = 1280", "window_height = 720", "window_x = -8", "window_y = 30",
                           "resolution_multiplier = 2", "display_mode = \"borderless\"",
                           "disabled_post_processing_paths = 0x10", "frame_interpolation_fps = 120",
                           "volume = 1", "music_volume = 0", "mute_key = 77", "right = \"Axis \\\"0\\\"+\"",
                           "expr_1_a = \"A | B # c\"", "wii_accel_offset_x = 0.0000",
                           "wii_accel_offset_y = -0.1250", "wii_accel_offset_z = 1.0000"}) {
    EXPECT_TRUE(FileHas(line)) << line << "\n" << File();
  }

  const RuntimeUserConfig& snapshot = RuntimeConfigFile::Get();
  EXPECT_EQ(snapshot.window_width, 1280u);
  EXPECT_EQ(snapshot.volume, 1.0f);
  EXPECT_EQ(snapshot.music_volume, 0.0f);
  int32_t x = 0, y = 0;
  EXPECT_TRUE(RuntimeConfigFile::WindowPosition(x, y));
  EXPECT_EQ(x, -8);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(RuntimeConfigFile::ControllerExpression("expr_1_a"), "A | B # c");
  // An expression that was not set reads as empty text, not as an error.
  EXPECT_EQ(RuntimeConfigFile::ControllerExpression("expr_2_a"), "");

  // The next start reads back what was written.
  const RuntimeUserConfig reread = RuntimeConfigFile::LoadConfigFile();
  EXPECT_EQ(reread.window_height, 720u);
  EXPECT_EQ(reread.resolution_multiplier, 2.0f);
  EXPECT_EQ(reread.button_bindings[11], "Axis \"0\"+");
  EXPECT_EQ(reread.disabled_post_processing_paths, 16u);
  // Exact comparison works because -0.125 is a binary fraction that also fits in the four decimals
  // written.
  EXPECT_EQ(reread.wii_accel_offset_y, -0.125);
  EXPECT_EQ(reread.expressions.at("expr_1_a"), "A | B # c");
  EXPECT_EQ(reread.widescreen, true) << "the rest of the default file is intact";
}

TEST(SettingValueTexts, MatchTheDocumentedForms) {
  EXPECT_EQ(RuntimeConfigFile::FormatSettingFloat(2.0f), "2");
  EXPECT_EQ(RuntimeConfigFile::FormatSettingFloat(1.5f), "1.5");
  // Six significant digits are kept and trailing zeros dropped, so 0.123456789 rounds to 0.123457.
  EXPECT_EQ(RuntimeConfigFile::FormatSettingFloat(0.123456789f), "0.123457");
  EXPECT_EQ(RuntimeConfigFile::FormatSettingMask(0), "0x0");
  EXPECT_EQ(RuntimeConfigFile::FormatSettingMask(16), "0x10");
  // 171 is 10 * 16 + 11, which gives the upper-case digits A and B.
  EXPECT_EQ(RuntimeConfigFile::FormatSettingMask(171), "0xAB");
  // Offsets have a fixed four decimals, zero included.
  EXPECT_EQ(RuntimeConfigFile::FormatSettingOffset(0.0), "0.0000");
  EXPECT_EQ(RuntimeConfigFile::FormatSettingOffset(-0.125), "-0.1250");
}

TEST_F(ConfigSetters, AccessorsReadTheSnapshot) {
  // A reference this time: the assignments below change the live snapshot that the accessors read.
  RuntimeUserConfig& snapshot = RuntimeConfigFile::Get();
  const RuntimeUserConfig saved = snapshot;
  snapshot.dvd_root = "../disc";
  // A relative root is resolved against the user data folder, not the working directory:
  // "<temp>/../disc" normalises to "disc" beside the temporary folder.
  EXPECT_EQ(RuntimeConfigFile::ResolvedDvdRoot(), (temp_.path().parent_path() / "disc").lexically_normal());
  snapshot.dvd_root = "";
  EXPECT_TRUE(RuntimeConfigFile::ResolvedDvdRoot().empty());
  // With no stored value the caller's default decides; a stored false wins over a default of true.
  snapshot.discord_enabled.reset();
  EXPECT_TRUE(RuntimeConfigFile::DiscordPresenceEnabled(true));
  snapshot.discord_enabled = false;
  EXPECT_FALSE(RuntimeConfigFile::DiscordPresenceEnabled(true));
  snapshot.window_x = 5;
  // A position needs both coordinates. With only x set the call returns false and leaves the
  // caller's variables at -1.
  snapshot.window_y.reset();
  int32_t x = -1, y = -1;
  EXPECT_FALSE(RuntimeConfigFile::WindowPosition(x, y));
  EXPECT_EQ(x, -1);
  snapshot = saved;
}
TEST_F(ConfigSetters, TheWindowPlacementSavedAtExitIsReadAtTheNextStart) {
  // Here video is an inline table with one quoted key. The width must change in place, and the new
  // keys must go inside the braces, because a separate [video] header would define the table
  // twice.
  const std::string user =
      "# mine\nvideo = { widescreen = false, \"window_width\" = 640 } # inline\n[paths]\ndvd_root = '/disc'\n";
  test_support::WriteFile(temp_ / "Config.toml", user);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(RuntimeConfigFile::SetWindowSize(1280, 720));
  EXPECT_TRUE(RuntimeConfigFile::SetWindowPosition(-8, 30));
  EXPECT_TRUE(RuntimeConfigFile::FlushSettings());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(File(),
            "# mine\nvideo = { widescreen = false, \"window_width\" = 1280, window_height = 720, window_x = -8, "
            "window_y = 30 } # inline\n[paths]\ndvd_root = '/disc'\n");
  testing::internal::CaptureStderr();
  const RuntimeUserConfig next = RuntimeConfigFile::LoadConfigFile();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(next.widescreen, false);
  EXPECT_EQ(next.window_width, 1280u);
  EXPECT_EQ(next.window_height, 720u);
  EXPECT_EQ(next.window_x, -8);
  EXPECT_EQ(next.dvd_root, "/disc");
}
}  // namespace
