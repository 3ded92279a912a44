// The typed setters over the snapshot and the settings write-back.
#include "config/config_setters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <utility>

#include "config/config_writer.h"
#include "config/runtime_config_file.h"
#include "config/settings_write_back.h"

namespace RuntimeConfigFile {
namespace {
// Each setter assigns its value to the snapshot returned by Get(), then formats it as TOML text
// and passes it to WriteSetting or WriteSettings. Where a value is checked, the check comes first,
// so a refused value reaches neither the snapshot nor the file. Values that belong together, such
// as a width and its height, travel in one WriteSettings call. After an accepted value the result
// is what the write call returned, and the snapshot keeps the new value even when that is false.
// The volume setters share one path, which picks its field through a member pointer.
bool SetVolume(std::optional<float> RuntimeUserConfig::*field, std::string_view key, float volume) {
  if (std::isnan(volume)) return false;
  const float clamped = std::clamp(volume, 0.0f, 1.0f);
  Get().*field = clamped;
  return WriteSetting("audio", key, FormatSettingFloat(clamped));
}
}  // namespace

std::string FormatSettingFloat(float value) {
  std::ostringstream stream;
  // Six significant digits go to the file while the snapshot keeps the full float: a third is
  // written as 0.333333.
  stream << value;
  return stream.str();
}

std::string FormatSettingMask(uint32_t mask) { return fmt::format("0x{:X}", mask); }

// The fixed decimals keep a whole offset a TOML float: 1 becomes 1.0000, where FormatSettingFloat
// would give the integer 1.
std::string FormatSettingOffset(double offset) { return fmt::format("{:.4f}", offset); }

bool SetWindowSize(uint32_t width, uint32_t height) {
  // One zero refuses the pair: 1280 by 0 leaves the stored width alone too.
  if (width == 0 || height == 0) return false;
  RuntimeUserConfig& config = Get();
  config.window_width = width;
  config.window_height = height;
  return WriteSettings("video", {{"window_width", std::to_string(width)}, {"window_height", std::to_string(height)}});
}

bool SetWindowPosition(int32_t x, int32_t y) {
  RuntimeUserConfig& config = Get();
  config.window_x = x;
  config.window_y = y;
  return WriteSettings("video", {{"window_x", std::to_string(x)}, {"window_y", std::to_string(y)}});
}

bool SetResolutionMultiplier(float multiplier) {
  Get().resolution_multiplier = multiplier;
  return WriteSetting("video", "resolution_multiplier", FormatSettingFloat(multiplier));
}

bool SetControllerButton(uint64_t index, const std::string& binding) {
  // Must precede both subscripts: with twelve keys, 11 is "right" and 12 is refused.
  if (index >= kControllerButtonKeys.size()) return false;
  Get().button_bindings[index] = binding;
  return WriteSetting("controller", kControllerButtonKeys[index], FormatString(binding));
}

bool SetMuteHotkey(int32_t key) {
  Get().mute_key = key;
  return WriteSetting("audio", "mute_key", std::to_string(key));
}

bool SetDisplayMode(const std::string& mode) {
  if (!IsSupportedDisplayMode(mode)) return false;
  Get().display_mode = mode;
  return WriteSetting("video", "display_mode", FormatString(mode));
}

bool SetDisabledPostProcessingPaths(uint32_t mask) {
  Get().disabled_post_processing_paths = mask;
  return WriteSetting("video", "disabled_post_processing_paths", FormatSettingMask(mask));
}

bool SetFrameInterpolationFps(uint32_t fps) {
  if (fps != 0 && fps != 120 && fps != 180) return false;
  Get().frame_interpolation_fps = fps;
  return WriteSetting("video", "frame_interpolation_fps", std::to_string(fps));
}

bool SetAudioVolume(float volume) { return SetVolume(&RuntimeUserConfig::volume, "volume", volume); }
bool SetMusicVolume(float volume) { return SetVolume(&RuntimeUserConfig::music_volume, "music_volume", volume); }
bool SetSoundEffectsVolume(float volume) {
  return SetVolume(&RuntimeUserConfig::sound_effects_volume, "sound_effects_volume", volume);
}
bool SetUiVolume(float volume) { return SetVolume(&RuntimeUserConfig::ui_volume, "ui_volume", volume); }
bool SetVoicesVolume(float volume) { return SetVolume(&RuntimeUserConfig::voices_volume, "voices_volume", volume); }

bool SetControllerExpression(const std::string& fullKeyName, const std::string& expression) {
  Get().expressions[fullKeyName] = expression;
  return WriteSetting("controller", fullKeyName, FormatString(expression));
}

bool SetWiiAccelOffset(const std::array<double, 3>& offset) {
  RuntimeUserConfig& config = Get();
  config.wii_accel_offset_x = offset[0];
  config.wii_accel_offset_y = offset[1];
  config.wii_accel_offset_z = offset[2];
  // Four decimals reach the file, so 0.00004 stays in the snapshot but is written as 0.0000.
  return WriteSettings("controller", {{"wii_accel_offset_x", FormatSettingOffset(offset[0])},
                                      {"wii_accel_offset_y", FormatSettingOffset(offset[1])},
                                      {"wii_accel_offset_z", FormatSettingOffset(offset[2])}});
}
}  // namespace RuntimeConfigFile
