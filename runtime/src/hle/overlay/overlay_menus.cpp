// The resolution, "Graphics" and audio menus: every change applies at once and is written back key by key.
#include "hle/overlay/overlay_menus.h"

#include <imgui.h>

#include <string>

#include "config/config_setters.h"
#include "cpu/game_graphics_options.h"
#include "hle/audio/audio_backend.h"
#include "hle/audio/mix_worker.h"
#include "hle/audio/music_attenuation.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/rebind.h"
#include "hle/vi/aspect_policy.h"
#include "tessera/core/tessera.h"
#include "tessera/pipeline_cache/pipeline_cache.h"

namespace settings_overlay {
namespace {
// Draws menus that edit the overlay's settings variables directly. Each frame the widgets show the
// current values; when one reports a change, the new value goes to the renderer, the game or the
// audio engine where it has an effect there, and then to the configuration. The display mode
// differs, since the renderer has the last word on it and is asked again on each draw. The audio
// menu also hosts the capture prompt for its mute shortcut.
constexpr const char* kDisplayModes[] = {"Windowed", "Borderless fullscreen", "Exclusive fullscreen"};
constexpr float kMasterSliderWidth = 220.0f;

// ImGui has already flipped *value when Checkbox returns true, so the new state is applied first
// and then stored. Null for apply means there is nothing to push, as with "Show FPS".
void BoolCheckbox(const char* label, bool* value, const char* section, const char* key,
                  std::optional<bool> RuntimeUserConfig::*field, void (*apply)(bool)) {
  if (!ImGui::Checkbox(label, value)) return;
  if (apply != nullptr) apply(*value);
  WriteBoolSetting(section, key, field, *value);
}

void DrawDisplayModeCombo() {
  int mode = g_displayMode;
  if (ImGui::Combo("Display mode", &mode, kDisplayModes, 3) && mode != g_displayMode) {
    tessera_set_display_mode(static_cast<TesseraDisplayMode>(mode));
    // The renderer may settle on another mode than the one requested. The variable takes the
    // actual mode, and the configuration changes only when both agree: if 2 is requested and 1
    // results, the combo shows 1 and the stored name stays as it was.
    const int32_t actual = tessera_get_display_mode();
    g_displayMode = actual;
    if (actual == mode) RuntimeConfigFile::SetDisplayMode(kDisplayModeConfigNames[static_cast<size_t>(mode)]);
  }
  if (g_displayMode == TESSERA_DISPLAY_EXCLUSIVE) {
    ImGui::TextDisabled(
        "Requests the closest native-resolution display mode to the output frame rate (60 Hz, or the frame "
        "interpolation target).");
  }
}

void DrawInterpolationCombo() {
  const size_t current = static_cast<size_t>(g_frameInterpolationMode);
  // EndCombo may only follow a BeginCombo that returned true, so a closed list returns here.
  if (!ImGui::BeginCombo("Race frame interpolation (experimental)", kFrameInterpolationLabels[current])) return;
  for (size_t mode = 0; mode < kFrameInterpolationLabels.size(); ++mode) {
    const bool selected = mode == current;
    if (ImGui::Selectable(kFrameInterpolationLabels[mode], selected)) {
      // This can also lower the resolution, because 6x and 8x are not offered together with
      // interpolation.
      SelectFrameInterpolationMode(static_cast<int32_t>(mode));
    }
    if (selected) ImGui::SetItemDefaultFocus();
  }
  ImGui::EndCombo();
}

// Joins a percentage variable to the two functions that take it as a fraction: one for the audio
// engine and one for the configuration.
struct VolumeSlider {
  const char* label;
  int32_t* percent;
  void (*apply)(float);
  bool (*write)(float);
};

// These wrappers give the menu code plain function pointers; the AudioBackend setters are called
// on an instance and could not be passed that way.
void ApplyMasterVolume(float volume) { AudioBackend::Instance().SetMasterVolume(volume); }
void ApplyMuted(bool muted) { AudioBackend::Instance().SetMuted(muted); }
void ApplyMixWorker(bool enabled) { AxDspHle::SetMixWorkerEnabled(enabled); }
void ApplySkipUnready(bool skip) { tessera_set_skip_unready_pipelines(skip); }

// The order of the tests matters: playing media is reported first, and "unavailable" can only
// appear once initialisation has finished.
const char* MediaStatusLine() {
  if (MusicAttenuation::IsExternalMediaPlaying()) return "External media is playing; game music is muted.";
  if (!MusicAttenuation::IsMediaControlInitializationComplete()) return "Waiting for media controls...";
  return MusicAttenuation::IsMediaControlAvailable() ? "No external media is currently playing."
                                                     : "Media controls are unavailable.";
}
}  // namespace

void DrawResolutionMenu() {
  const std::string label = std::string("Resolution: ") + ResolutionLabel(g_resolutionScale);
  if (!ImGui::BeginMenu(label.c_str())) return;
  for (const ResolutionEntry& entry : kResolutions) {
    // With interpolation on, 6x and 8x are greyed out, while "Auto" (0) and everything up to 4x
    // stay selectable. SelectFrameInterpolationMode handles the opposite order, when the high
    // resolution was chosen first.
    const bool tooHighForInterpolation = entry.multiplier >= 6.0f && FrameInterpolationOn();
    if (ImGui::MenuItem(entry.label, nullptr, MultiplierMatches(g_resolutionScale, entry.multiplier),
                        !tooHighForInterpolation)) {
      SelectResolution(entry.multiplier);
    }
  }
  ImGui::EndMenu();
}

void DrawGraphicsSettings() {
  // Reading the mode on each draw keeps the combo right when the mode was changed somewhere other
  // than this menu.
  g_displayMode = tessera_get_display_mode();
  BoolCheckbox("Force 16:9", &g_forceAspect169, "video", "force_16_9", &RuntimeUserConfig::force_16_9,
               &SetQzrForceAspect169);
  ImGui::TextDisabled("Keep a 16:9 image with black bars when the window has another shape.");
  ImGui::Separator();
  // The checkbox is a view of one bit. Ticking it turns 0 into 0 | 16 = 16, and unticking gives 16
  // & ~16 = 0, with the other bits left alone.
  bool bloomOff = (g_disabledPostProcessingPaths & kBloomPathBit) != 0;
  if (ImGui::Checkbox("Disable bloom", &bloomOff)) {
    g_disabledPostProcessingPaths =
        bloomOff ? (g_disabledPostProcessingPaths | kBloomPathBit) : (g_disabledPostProcessingPaths & ~kBloomPathBit);
    RuntimeGameGraphicsOptions::DisabledPostProcessingPathsState() = g_disabledPostProcessingPaths;
    RuntimeConfigFile::SetDisabledPostProcessingPaths(g_disabledPostProcessingPaths);
  }
  ImGui::TextDisabled("Applied when the next scene renderer is created.");
  ImGui::Separator();
  DrawDisplayModeCombo();
  DrawInterpolationCombo();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380.0f);
  ImGui::TextDisabled("Frame interpolation is experimental, you might find visual artifacts");
  ImGui::PopTextWrapPos();
  BoolCheckbox("Disable copy filter", &g_disableCopyFilter, "video", "disable_copy_filter",
               &RuntimeUserConfig::disable_copy_filter, &tessera_set_disable_copy_filter);
  BoolCheckbox("Skip draws while shaders compile", &g_skipUnreadyPipelines, "video", "skip_unready_pipelines",
               &RuntimeUserConfig::skip_unready_pipelines, &ApplySkipUnready);
  BoolCheckbox("Show FPS", &g_showFps, "video", "show_fps", &RuntimeUserConfig::show_fps, nullptr);
  ImGui::Separator();
  ImGui::Text("Graphics API: %s", BackendName(tessera_get_backend()));
}

void DrawGraphicsMenu() {
  if (!ImGui::BeginMenu("Graphics")) return;
  DrawGraphicsSettings();
  ImGui::EndMenu();
}

const char* AudioMenuLabel() {
  // The string is static so that the returned pointer outlives the call; the next call overwrites
  // the text.
  static std::string label;
  label = g_audioMuted ? std::string("Audio: Muted") : "Audio: " + std::to_string(g_audioVolumePercent) + "%";
  // ImGui derives the ID only from "###" onwards and does not display that part, so "Audio: 80%"
  // and "Audio: Muted" are the same menu.
  label += "###AudioSettingsMenu";
  return label.c_str();
}

void DrawAudioSettings() {
  const VolumeSlider sliders[] = {
      {"Master", &g_audioVolumePercent, &ApplyMasterVolume, &RuntimeConfigFile::SetAudioVolume},
      {"Music", &g_musicVolumePercent, &MusicAttenuation::SetMusicVolume, &RuntimeConfigFile::SetMusicVolume},
      {"Sound Effects", &g_soundEffectsVolumePercent, &MusicAttenuation::SetSoundEffectsVolume,
       &RuntimeConfigFile::SetSoundEffectsVolume},
      {"UI", &g_uiVolumePercent, &MusicAttenuation::SetUiVolume, &RuntimeConfigFile::SetUiVolume},
      {"Voices", &g_voicesVolumePercent, &MusicAttenuation::SetVoicesVolume, &RuntimeConfigFile::SetVoicesVolume},
  };
  // This width holds for the next item only, which is the "Master" slider.
  ImGui::SetNextItemWidth(kMasterSliderWidth);
  float slidersEnd = 0.0f;
  for (const VolumeSlider& slider : sliders) {
    // SliderInt returns true on every frame in which the value changes, so a drag is heard at once
    // and also written step by step. A value of 80 becomes 0.8.
    if (ImGui::SliderInt(slider.label, slider.percent, 0, 100, "%d%%")) {
      const float volume = static_cast<float>(*slider.percent) * 0.01f;
      slider.apply(volume);
      slider.write(volume);
    }
    if (slider.percent == &g_audioVolumePercent) slidersEnd = ImGui::GetItemRectMax().x;
  }
  BoolCheckbox("Mute", &g_audioMuted, "audio", "muted", &RuntimeUserConfig::muted, &ApplyMuted);
  ImGui::SameLine();
  // The shortcut button fills the space from the cursor to the right edge of the "Master" item,
  // but never gets narrower than 60. With the edge at 300 and the cursor at 120 it is 180 wide;
  // with the cursor at 280 the remaining 20 is raised to 60.
  const float width = std::max(60.0f, slidersEnd - ImGui::GetCursorScreenPos().x);
  DrawKeyBinding("Mute shortcut", g_muteHotkey, RebindKind::MuteHotkey, 0, width);
  ImGui::Separator();
  BoolCheckbox("Mix audio on a worker thread", &g_audioMixWorker, "audio", "mix_worker",
               &RuntimeUserConfig::mix_worker, &ApplyMixWorker);
  // The hover test refers to the last item drawn, so it has to stay directly after the worker
  // checkbox.
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Runs the AX/DSP voice mix off the game thread. Turn this off if you suspect an audio problem; the mix then "
        "runs inline as it used to.");
  }
  ImGui::Separator();
  BoolCheckbox("Mute game music while external media is playing", &g_attenuateMusicWhenMediaPlays, "audio",
               "attenuate_music_when_media_plays", &RuntimeUserConfig::attenuate_music_when_media_plays,
               &MusicAttenuation::SetEnabled);
  if (g_attenuateMusicWhenMediaPlays) ImGui::TextDisabled("%s", MediaStatusLine());
  // A capture started by the shortcut button opens and runs here, so this call must be made on
  // each frame in which the audio settings are drawn.
  DrawRebindPrompt();
}

void DrawAudioMenu() {
  if (!ImGui::BeginMenu(AudioMenuLabel())) return;
  DrawAudioSettings();
  ImGui::EndMenu();
}
}  // namespace settings_overlay
