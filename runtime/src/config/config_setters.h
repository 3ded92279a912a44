// Typed settings: each checks its value, assigns the snapshot field, then queues its keys for Config.toml
// together (settings_write_back.h). False when the check fails (nothing changes).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace RuntimeConfigFile {
bool SetWindowSize(uint32_t width, uint32_t height);  // both non-zero
bool SetWindowPosition(int32_t x, int32_t y);
bool SetResolutionMultiplier(float multiplier);
bool SetControllerButton(uint64_t index, const std::string& binding);  // index into kControllerButtonKeys
bool SetMuteHotkey(int32_t key);
bool SetDisplayMode(const std::string& mode);  // "windowed", "borderless" or "exclusive"
bool SetDisabledPostProcessingPaths(uint32_t mask);
bool SetFrameInterpolationFps(uint32_t fps);  // 0, 120 or 180
// Volumes are clamped to 0..1 first; NaN is refused.
bool SetAudioVolume(float volume);
bool SetMusicVolume(float volume);
bool SetSoundEffectsVolume(float volume);
bool SetUiVolume(float volume);
bool SetVoicesVolume(float volume);
bool SetControllerExpression(const std::string& fullKeyName, const std::string& expression);
bool SetWiiAccelOffset(const std::array<double, 3>& offset);

// The value texts the setters write.
std::string FormatSettingFloat(float value);         // default stream formatting: 2, 1.5, 0.123457
std::string FormatSettingMask(uint32_t mask);        // 0x10, 0x0, 0xAB
std::string FormatSettingOffset(double offset);      // 0.0000, -0.1250
}  // namespace RuntimeConfigFile
