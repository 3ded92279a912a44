// Every key of "Config.toml" as an optional value; readers apply their own defaults to unset keys.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct RuntimeUserConfig {
  // [video]
  std::optional<bool> widescreen;
  std::optional<bool> force_16_9;
  std::optional<int32_t> window_x;
  std::optional<int32_t> window_y;
  std::optional<uint32_t> window_width;
  std::optional<uint32_t> window_height;
  std::optional<float> resolution_multiplier;
  std::optional<std::string> graphics_api;
  std::optional<std::string> display_mode;
  std::optional<uint32_t> frame_interpolation_fps;
  std::optional<bool> skip_unready_pipelines;
  std::optional<bool> disable_copy_filter;
  std::optional<bool> texture_replacements;
  std::optional<bool> texture_dumps;
  std::optional<bool> show_fps;
  std::optional<uint32_t> disabled_post_processing_paths;
  // [audio]
  std::optional<float> volume;
  std::optional<float> music_volume;
  std::optional<float> sound_effects_volume;
  std::optional<float> ui_volume;
  std::optional<float> voices_volume;
  std::optional<bool> muted;
  std::optional<bool> mix_worker;
  std::optional<bool> attenuate_music_when_media_plays;
  // [controller]
  std::optional<bool> wii_remotes;
  std::optional<bool> wii_continuous_scan;
  std::optional<double> wii_accel_offset_x;
  std::optional<double> wii_accel_offset_y;
  std::optional<double> wii_accel_offset_z;
  std::optional<bool> wii_accel_trace;
  // [network], [discord]
  std::optional<bool> network_enabled;
  // [network] allow_local_addresses: loopback and link-local destinations and binds to every interface
  std::optional<bool> network_allow_local_addresses;
  // [network] ssl_trust_file: a PEM file of certificate authorities trusted beside the system's for the guest's
  // TLS sessions (relative to Config.toml's folder)
  std::optional<std::string> network_ssl_trust_file;
  std::optional<bool> discord_enabled;
  std::optional<std::string> discord_client_id;
  // [es], hexadecimal; unset keys take the built-in identity's values
  std::optional<std::string> es_device_private_key;
  std::optional<std::string> es_device_signature;
  std::optional<std::string> es_ap_private_key;
  // [paths], UTF-8 as written
  std::optional<std::string> nand_root;
  std::optional<std::string> dvd_root;
  std::optional<std::string> gildercrest_root;
  std::vector<std::string> overlay_roots;
  // [controller], indexed as RuntimeConfigFile::kControllerButtonKeys
  std::array<std::optional<std::string>, 12> button_bindings;
  std::optional<bool> rumble;
  // [audio]
  std::optional<int32_t> mute_key;
  // [controller] keys beginning "expr_", by full key name
  std::map<std::string, std::string> expressions;
};
