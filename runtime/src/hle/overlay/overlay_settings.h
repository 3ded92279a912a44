// The user settings the overlay edits: loaded once from the configuration record, pushed to the renderer, the
// audio engine and the input layer at start-up, and changed afterwards only by the menus and the mute hotkey,
// each change written back key by key. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/runtime_user_config.h"

namespace settings_overlay {
extern bool g_rumbleEnabled;
extern float g_resolutionScale;
extern int32_t g_audioVolumePercent;
extern int32_t g_musicVolumePercent;
extern int32_t g_soundEffectsVolumePercent;
extern int32_t g_uiVolumePercent;
extern int32_t g_voicesVolumePercent;
extern bool g_audioMuted;
extern int32_t g_muteHotkey;  // SDL scancode, -1 for none
extern bool g_audioMixWorker;
extern bool g_attenuateMusicWhenMediaPlays;
extern int32_t g_frameInterpolationMode;  // 0 off, 1 120 FPS, 2 180 FPS
extern int32_t g_displayMode;             // TesseraDisplayMode
extern bool g_skipUnreadyPipelines;
extern bool g_disableCopyFilter;
extern bool g_showFps;
extern bool g_forceAspect169;
extern uint32_t g_disabledPostProcessingPaths;
extern bool g_wiiRemotesEnabled;
extern bool g_wiiContinuousScan;

inline constexpr int32_t kDefaultMuteHotkey = 49;  // backslash
inline constexpr uint32_t kBloomPathBit = 16;
inline constexpr std::array<const char*, 3> kDisplayModeConfigNames = {"windowed", "borderless", "exclusive"};
inline constexpr std::array<uint32_t, 3> kFrameInterpolationTargetFps = {0, 120, 180};
inline constexpr std::array<const char*, 3> kFrameInterpolationLabels = {"Off", "120 FPS", "180 FPS"};

struct ResolutionEntry {
  const char* label;
  float multiplier;
};
inline constexpr std::array<ResolutionEntry, 8> kResolutions = {{{"Auto (window size)", 0.0f},
                                                                 {"Native (1x)", 1.0f},
                                                                 {"1.5x", 1.5f},
                                                                 {"2x", 2.0f},
                                                                 {"3x", 3.0f},
                                                                 {"4x", 4.0f},
                                                                 {"6x", 6.0f},
                                                                 {"8x", 8.0f}}};

// The load rules of the configuration keys.
int32_t VolumePercent(std::optional<float> stored);  // lroundf(min(v, 1) x 100), 0 when negative; 100 when unset
int32_t FrameInterpolationModeFor(std::optional<uint32_t> fps);
int32_t DisplayModeFor(const std::optional<std::string>& name);  // exact byte compare; windowed otherwise
// Fills every variable above from the record, in the record's row order.
void LoadSettingsState(const RuntimeUserConfig& config);
// Whether the state was loaded (the static load defers a configuration error to start-up).
bool SettingsStateLoaded();

bool MultiplierMatches(float multiplier, float entry);  // |difference| < 0.001
// The label of the matching kResolutions entry, or "Custom".
const char* ResolutionLabel(float multiplier);
bool FrameInterpolationOn();
// Interpolation cannot run at 6x or 8x: the multiplier drops to 4, applied and written. True when lowered.
bool LowerResolutionForInterpolation();
// Sets, applies and writes one resolution entry's multiplier.
void SelectResolution(float multiplier);
// Sets the mode, applies and writes its target rate and lowers the resolution where needed.
void SelectFrameInterpolationMode(int32_t mode);
const char* BackendName(int32_t backend);

// Writes a boolean key: the record's field first, then [section] key = true/false.
void WriteBoolSetting(std::string_view section, std::string_view key, std::optional<bool> RuntimeUserConfig::*field,
                      bool value);
void SetMuted(bool muted);  // the audio menu's "Mute" and the mute hotkey
}  // namespace settings_overlay
