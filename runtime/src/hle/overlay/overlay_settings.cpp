// The overlay's copy of the user settings: the load rules, the resolution and interpolation choices and the
// boolean write-back.
#include "hle/overlay/overlay_settings.h"

#include <algorithm>
#include <cmath>

#include "config/config_setters.h"
#include "config/runtime_config_file.h"
#include "config/settings_write_back.h"
#include "hle/audio/audio_backend.h"
#include "tessera/core/tessera.h"
#include "tessera/window/vi.h"

namespace settings_overlay {
// Holds the overlay's settings as plain variables whose initial values equal the defaults that
// LoadSettingsState uses for missing keys, so they are usable even before or without a load.
// Loading only fills the variables and pushes nothing to the renderer or the audio engine. The
// Select functions and SetMuted do the whole job for a later change: variable first, then the
// engine concerned, then the configuration.
bool g_rumbleEnabled = true;
float g_resolutionScale = 1.0f;
int32_t g_audioVolumePercent = 100;
int32_t g_musicVolumePercent = 100;
int32_t g_soundEffectsVolumePercent = 100;
int32_t g_uiVolumePercent = 100;
int32_t g_voicesVolumePercent = 100;
bool g_audioMuted = false;
int32_t g_muteHotkey = kDefaultMuteHotkey;
bool g_audioMixWorker = true;
bool g_attenuateMusicWhenMediaPlays = false;
int32_t g_frameInterpolationMode = 0;
int32_t g_displayMode = 0;
bool g_skipUnreadyPipelines = true;
bool g_disableCopyFilter = true;
bool g_showFps = true;
bool g_forceAspect169 = false;
uint32_t g_disabledPostProcessingPaths = 0;
bool g_wiiRemotesEnabled = true;
bool g_wiiContinuousScan = false;

namespace {
bool g_settingsStateLoaded = false;
}  // namespace

int32_t VolumePercent(std::optional<float> stored) {
  const float value = stored.value_or(1.0f);
  // Negative values end here, and the cap at 1 handles the other side: 0.456 gives 46, and 1.7
  // gives 100.
  if (value < 0.0f) return 0;
  return static_cast<int32_t>(std::lroundf(std::min(value, 1.0f) * 100.0f));
}

int32_t FrameInterpolationModeFor(std::optional<uint32_t> fps) {
  // An unset optional never equals a number, so a missing key falls through to 0, as does any rate
  // other than 120 and 180.
  if (fps == 120u) return 1;
  if (fps == 180u) return 2;
  return 0;
}

// The result is also the index of the name in kDisplayModeConfigNames, which the display mode
// combo uses to write the choice back.
int32_t DisplayModeFor(const std::optional<std::string>& name) {
  if (name == "exclusive") return 2;
  if (name == "borderless") return 1;
  return 0;
}

void LoadSettingsState(const RuntimeUserConfig& config) {
  g_rumbleEnabled = config.rumble.value_or(true);
  // A negative multiplier becomes 0, the value of the "Auto (window size)" entry.
  g_resolutionScale = std::max(config.resolution_multiplier.value_or(1.0f), 0.0f);
  g_audioVolumePercent = VolumePercent(config.volume);
  g_musicVolumePercent = VolumePercent(config.music_volume);
  g_soundEffectsVolumePercent = VolumePercent(config.sound_effects_volume);
  g_uiVolumePercent = VolumePercent(config.ui_volume);
  g_voicesVolumePercent = VolumePercent(config.voices_volume);
  g_audioMuted = config.muted.value_or(false);
  g_muteHotkey = config.mute_key.value_or(kDefaultMuteHotkey);
  g_audioMixWorker = config.mix_worker.value_or(true);
  g_attenuateMusicWhenMediaPlays = config.attenuate_music_when_media_plays.value_or(false);
  g_frameInterpolationMode = FrameInterpolationModeFor(config.frame_interpolation_fps);
  g_displayMode = DisplayModeFor(config.display_mode);
  g_skipUnreadyPipelines = config.skip_unready_pipelines.value_or(true);
  g_disableCopyFilter = config.disable_copy_filter.value_or(true);
  g_showFps = config.show_fps.value_or(true);
  g_forceAspect169 = config.force_16_9.value_or(false);
  // Only the bloom bit is kept: a stored 19 (16 + 2 + 1) loads as 16.
  g_disabledPostProcessingPaths = config.disabled_post_processing_paths.value_or(0) & kBloomPathBit;
  g_wiiRemotesEnabled = config.wii_remotes.value_or(true);
  g_wiiContinuousScan = config.wii_continuous_scan.value_or(false);
  // Set last, so the flag stays false when reading the configuration throws before this function
  // is entered.
  g_settingsStateLoaded = true;
}

bool SettingsStateLoaded() { return g_settingsStateLoaded; }

// The tolerance absorbs small rounding differences in a stored number: 1.4995 still counts as 1.5,
// while 1.49 does not and is labelled "Custom".
bool MultiplierMatches(float multiplier, float entry) { return std::fabs(multiplier - entry) < 0.001f; }

const char* ResolutionLabel(float multiplier) {
  for (const ResolutionEntry& entry : kResolutions) {
    if (MultiplierMatches(multiplier, entry.multiplier)) return entry.label;
  }
  return "Custom";
}

bool FrameInterpolationOn() { return g_frameInterpolationMode == 1 || g_frameInterpolationMode == 2; }

bool LowerResolutionForInterpolation() {
  if (!FrameInterpolationOn()) return false;
  if (!MultiplierMatches(g_resolutionScale, 6.0f) && !MultiplierMatches(g_resolutionScale, 8.0f)) return false;
  // SelectResolution applies and saves the lower value, so the user's 6x or 8x does not come back
  // when interpolation is switched off.
  SelectResolution(4.0f);
  return true;
}

void SelectResolution(float multiplier) {
  g_resolutionScale = multiplier;
  VISetFrameBufferScale(multiplier);
  RuntimeConfigFile::SetResolutionMultiplier(multiplier);
}

void SelectFrameInterpolationMode(int32_t mode) {
  // The clamp keeps the mode inside the three-entry rate table: 7 becomes 2, which gives 180.
  g_frameInterpolationMode = std::clamp(mode, 0, 2);
  const uint32_t fps = kFrameInterpolationTargetFps[static_cast<size_t>(g_frameInterpolationMode)];
  tessera_set_frame_interpolation_fps(fps);
  RuntimeConfigFile::SetFrameInterpolationFps(fps);
  // This must follow the assignment of the mode, because it reads the new mode to decide whether
  // the resolution has to drop.
  LowerResolutionForInterpolation();
  // The exclusive mode's refresh follows the interpolation target.
  if (tessera_get_display_mode() == TESSERA_DISPLAY_EXCLUSIVE) tessera_set_display_mode(TESSERA_DISPLAY_EXCLUSIVE);
}

const char* BackendName(int32_t backend) {
  static constexpr const char* kNames[] = {"Automatic", "Direct3D 11", "Direct3D 12", "Metal", "Vulkan",
                                           "OpenGL",    "OpenGL ES",   "WebGPU",      "Null"};
  // The range check comes before the lookup, so a number outside the table gives "Unknown" instead
  // of a read past its end.
  if (backend < 0 || backend >= static_cast<int32_t>(std::size(kNames))) return "Unknown";
  return kNames[backend];
}

void WriteBoolSetting(std::string_view section, std::string_view key, std::optional<bool> RuntimeUserConfig::*field,
                      bool value) {
  // Updating the record as well keeps later readers of RuntimeConfigFile::Get() in step with the
  // written file.
  RuntimeConfigFile::Get().*field = value;
  RuntimeConfigFile::WriteSetting(section, key, value ? "true" : "false");
}

// Takes the same steps as the "Mute" checkbox, for callers that have no widget to flip the
// variable.
void SetMuted(bool muted) {
  g_audioMuted = muted;
  AudioBackend::Instance().SetMuted(muted);
  WriteBoolSetting("audio", "muted", &RuntimeUserConfig::muted, muted);
}
}  // namespace settings_overlay
