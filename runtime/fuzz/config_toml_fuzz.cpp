// Fuzz target: any Config.toml text maps onto the settings without a crash, and every key it sets holds one of
// the values its check accepts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "config/runtime_config_file.h"

namespace {
void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsVolume(const std::optional<float>& volume) { return !volume || (*volume >= 0.0f && *volume <= 1.0f); }

bool IsTrimmed(const std::string& text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  return !text.empty() && kWhiteSpace.find(text.front()) == std::string_view::npos &&
         kWhiteSpace.find(text.back()) == std::string_view::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef BRACKENHOLD_BOUNDED_FUZZ
  // The rejection messages are not what is fuzzed; under the bounded driver they would only flood the test log
  // (libFuzzer runs get -close_fd_mask=2 instead).
  static std::FILE* const silenced = std::freopen("/dev/null", "w", stderr);
  (void)silenced;
#endif
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  const RuntimeUserConfig config = RuntimeConfigFile::ParseConfig(input, "fuzz.toml");

  Require(!config.window_width || *config.window_width >= 1);
  Require(!config.window_height || *config.window_height >= 1);
  Require(!config.resolution_multiplier ||
          RuntimeConfigFile::IsSupportedResolutionMultiplier(*config.resolution_multiplier));
  Require(!config.graphics_api || RuntimeConfigFile::IsSupportedGraphicsApi(*config.graphics_api));
  Require(!config.display_mode || RuntimeConfigFile::IsSupportedDisplayMode(*config.display_mode));
  Require(!config.frame_interpolation_fps || *config.frame_interpolation_fps == 0 ||
          *config.frame_interpolation_fps == 120 || *config.frame_interpolation_fps == 180);
  Require(!config.disabled_post_processing_paths || *config.disabled_post_processing_paths == 0 ||
          *config.disabled_post_processing_paths == 16);
  Require(IsVolume(config.volume) && IsVolume(config.music_volume) && IsVolume(config.sound_effects_volume) &&
          IsVolume(config.ui_volume) && IsVolume(config.voices_volume));
  for (const std::string& root : config.overlay_roots) Require(IsTrimmed(root));
  for (const auto& [key, expression] : config.expressions) Require(key.rfind("expr_", 0) == 0);
  return 0;
}
