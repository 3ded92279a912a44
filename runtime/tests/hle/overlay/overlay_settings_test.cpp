// The overlay's settings state: the load rules of the configuration keys and what start-up writes back.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config_setters.h"
#include "config/runtime_config_file.h"
#include "cpu/game_graphics_options.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/pad/input_bindings.h"
#include "support/scoped_user_data.h"
#include "support/temp_folder.h"

namespace {
using namespace settings_overlay;

// Follows settings from Config.toml text or a hand-made record into the overlay's globals, and
// back into the file. Load writes the text and reads it as a record, LoadSettingsState turns that
// into globals, and InitializeRuntimeSettings then applies them to the runtime and stores what it
// had to correct. The rule tests call the conversion functions directly and need no file. The
// fixture's temporary user data keeps the writes apart from real settings.
class OverlaySettings : public ::testing::Test {
 protected:
  // The record of a Config.toml with these lines, as the configuration reader gives it.
  RuntimeUserConfig Load(const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the reader opens the file.
    std::ofstream(userData_.SettledConfigFile()) << text;
    return RuntimeConfigFile::LoadConfigFileAt(temp_ / "Config.toml");
  }
  std::string File() const { return userData_.SettledConfigText(); }

  test_support::TempFolder temp_;
  test_support::ScopedUserData userData_{temp_.path()};
};

TEST(OverlaySettingsRules, VolumesBecomePercentsRoundedAwayFromZero) {
  EXPECT_EQ(VolumePercent(std::nullopt), 100);
  // 0.125 is 12.5 percent and goes up to 13. Values outside 0 to 1 are clamped, so 1.7 gives 100
  // and -0.2 gives 0, while a missing value means full volume.
  EXPECT_EQ(VolumePercent(0.125f), 13);
  EXPECT_EQ(VolumePercent(0.005f), 1);
  EXPECT_EQ(VolumePercent(1.7f), 100);
  EXPECT_EQ(VolumePercent(-0.2f), 0);
  EXPECT_EQ(VolumePercent(0.0f), 0);
}

TEST(OverlaySettingsRules, DisplayModesCompareExactlyAndInterpolationKnowsTwoRates) {
  EXPECT_EQ(DisplayModeFor(std::string("exclusive")), 2);
  EXPECT_EQ(DisplayModeFor(std::string("borderless")), 1);
  // The capital letter makes this an unknown name, which gives mode 0 just as a missing value
  // does.
  EXPECT_EQ(DisplayModeFor(std::string("Borderless")), 0);
  EXPECT_EQ(DisplayModeFor(std::nullopt), 0);
  EXPECT_EQ(FrameInterpolationModeFor(120u), 1);
  EXPECT_EQ(FrameInterpolationModeFor(180u), 2);
  // A rate other than 120 or 180 counts as no interpolation.
  EXPECT_EQ(FrameInterpolationModeFor(60u), 0);
  EXPECT_EQ(FrameInterpolationModeFor(std::nullopt), 0);
}

TEST(OverlaySettingsRules, ResolutionLabelsMatchWithinATolerance) {
  EXPECT_STREQ(ResolutionLabel(0.0f), "Auto (window size)");
  // 1.5004 is close enough to take the label of 1.5, while 2.5 is near none of the offered steps.
  // 0 is the automatic size, not a factor.
  EXPECT_STREQ(ResolutionLabel(1.5004f), "1.5x");
  EXPECT_STREQ(ResolutionLabel(2.5f), "Custom");
  EXPECT_STREQ(BackendName(4), "Vulkan");
  EXPECT_STREQ(BackendName(9), "Unknown");
  EXPECT_STREQ(BackendName(-1), "Unknown");
}

TEST(OverlaySettingsRules, TheRecordLoadsWithItsRulesAndDefaults) {
  RuntimeUserConfig config;
  config.display_mode = "Borderless";
  // 48 is 32 + 16, and the load keeps only the bit worth 16.
  config.disabled_post_processing_paths = 48;
  // A negative multiplier loads as 0, the automatic window size.
  config.resolution_multiplier = -2.0f;
  config.volume = 0.125f;
  config.music_volume = 1.7f;
  config.ui_volume = -0.2f;
  config.mute_key = -1;
  LoadSettingsState(config);
  EXPECT_EQ(g_displayMode, 0) << "the comparison is exact";
  EXPECT_EQ(g_disabledPostProcessingPaths, 16u) << "only the bloom bit remains";
  EXPECT_EQ(g_resolutionScale, 0.0f);
  EXPECT_EQ(g_audioVolumePercent, 13);
  EXPECT_EQ(g_musicVolumePercent, 100);
  EXPECT_EQ(g_uiVolumePercent, 0);
  // From here on, apart from the mute key, the values come from fields the record leaves empty, so
  // these are the defaults.
  EXPECT_EQ(g_voicesVolumePercent, 100);
  EXPECT_EQ(g_muteHotkey, -1);
  EXPECT_TRUE(g_rumbleEnabled);
  EXPECT_TRUE(g_skipUnreadyPipelines);
  EXPECT_TRUE(g_showFps);
  EXPECT_FALSE(g_wiiContinuousScan);

  // An empty record has to overwrite everything the first load set: the mute key goes from -1 back
  // to its default and the scale from 0 to 1. A field skipped when empty would keep its old value.
  LoadSettingsState(RuntimeUserConfig{});
  EXPECT_EQ(g_muteHotkey, kDefaultMuteHotkey);
  EXPECT_EQ(g_audioVolumePercent, 100);
  EXPECT_EQ(g_resolutionScale, 1.0f);
}

TEST_F(OverlaySettings, AStoredFileLoadsThroughTheReader) {
  // The reader takes the hexadecimal 0x10 as 16.
  LoadSettingsState(Load("[video]\ndisplay_mode = \"borderless\"\ndisabled_post_processing_paths = 0x10\n"
                         "[audio]\nvolume = 0.125\nmuted = true\n"));
  EXPECT_EQ(g_displayMode, 1);
  EXPECT_EQ(g_disabledPostProcessingPaths, 16u);
  EXPECT_EQ(g_audioVolumePercent, 13);
  EXPECT_TRUE(g_audioMuted);
}

TEST_F(OverlaySettings, InterpolationAtEightTimesStartsAtFourAndWritesItBack) {
  // Loading alone does not correct the pair; InitializeRuntimeSettings lowers 8 to 4 because
  // interpolation is on, and writes the new value back.
  LoadSettingsState(Load("[video]\nresolution_multiplier = 8.0\nframe_interpolation_fps = 120\n"
                         "disabled_post_processing_paths = 16\n"));
  InitializeRuntimeSettings();
  EXPECT_EQ(g_resolutionScale, 4.0f);
  EXPECT_NE(File().find("resolution_multiplier = 4\n"), std::string::npos) << File();
  EXPECT_EQ(RuntimeGameGraphicsOptions::DisabledPostProcessingPathsState(), 16u);
  EXPECT_TRUE(StartupScreenVisible()) << "until the pipeline queue is first seen empty";
}

TEST_F(OverlaySettings, StartUpTakesTheConfiguredBindingExpressions) {
  RuntimeConfigFile::EnsureConfigFile();
  ASSERT_TRUE(RuntimeConfigFile::SetControllerExpression("expr_2_buttons_b", "east & `Button A`"));
  // The key's "2" is index 1 here, as controllers are counted from 1 in the file and from 0 in the
  // call.
  EXPECT_EQ(InputBindings::GetExpression(1, 1), "") << "the file alone binds nothing yet";
  LoadSettingsState(RuntimeConfigFile::Get());
  InitializeRuntimeSettings();
  EXPECT_EQ(InputBindings::GetExpression(1, 1), "east & `Button A`");
  std::string error;
  // The bindings outlive this test, so the expression is emptied again for those that follow.
  InputBindings::SetExpression(1, 1, "", error);
}

TEST_F(OverlaySettings, TurningInterpolationOnLowersSixTimesAndOffKeepsFour) {
  LoadSettingsState(Load("[video]\nresolution_multiplier = 6.0\n"));
  // Mode 2 is 180 frames per second, and choosing it brings a multiplier of 6 down to 4.
  SelectFrameInterpolationMode(2);
  EXPECT_EQ(g_resolutionScale, 4.0f);
  EXPECT_NE(File().find("frame_interpolation_fps = 180\n"), std::string::npos) << File();
  SelectFrameInterpolationMode(0);
  EXPECT_EQ(g_resolutionScale, 4.0f) << "turning it off does not raise the multiplier again";
  // Off is stored as a rate of 0; the key is not removed.
  EXPECT_NE(File().find("frame_interpolation_fps = 0\n"), std::string::npos) << File();
}

TEST_F(OverlaySettings, BooleanSettingsPatchTheRecordAndTheFile) {
  RuntimeConfigFile::EnsureConfigFile();
  // The section and key name the entry in the file and the member pointer names the same setting
  // in the record, so the two have to be given as a matching pair.
  WriteBoolSetting("video", "show_fps", &RuntimeUserConfig::show_fps, false);
  EXPECT_EQ(RuntimeConfigFile::Get().show_fps, false);
  EXPECT_NE(File().find("show_fps = false\n"), std::string::npos) << File();
  SetMuted(true);
  EXPECT_TRUE(g_audioMuted);
  EXPECT_NE(File().find("muted = true\n"), std::string::npos) << File();
  SetMuted(false);
}
}  // namespace
