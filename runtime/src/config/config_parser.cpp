// Reading "Config.toml" text into the configuration record, key by key, with each key's check.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <istream>
#include <iterator>
#include <limits>
#include <string>

#include "config/config_document.h"
#include "config/config_echo.h"
#include "config/config_text.h"
#include "config/runtime_config_file.h"
#include "config/toml_reader.h"

namespace RuntimeConfigFile {
namespace {
// Turns TOML text into the configuration record. ParseConfig reads the stream, has it parsed and
// passes the document to ParseConfigDocument, which sends the known keys one after another through
// DocumentMapper. Its methods look an entry up, check type and range, and then either fill the
// optional field or print a warning, so an absent or rejected key stays unset and the reader of
// the record picks the default. A bad key costs only itself, while text that cannot be parsed
// costs the whole record.
const toml::value* FindEntry(const toml::value& document, std::string_view section, std::string_view key) {
  try {
    if (!document.is_table()) return nullptr;
    const auto& root = document.as_table();
    const auto sectionEntry = root.find(std::string(section));
    if (sectionEntry == root.end() || !sectionEntry->second.is_table()) return nullptr;
    const auto& table = sectionEntry->second.as_table();
    const auto keyEntry = table.find(std::string(key));
    // The pointer leads into the document and is valid only while the document lives.
    return keyEntry == table.end() ? nullptr : &keyEntry->second;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Arrays and tables are named by kind, not printed. For the rest the largest possible width keeps
// the formatter from wrapping a long value; EchoableText does the cutting afterwards.
std::string ShowValue(const toml::value& value) {
  switch (value.type()) {
    case toml::value_t::array: return "an array";
    case toml::value_t::table: return "a table";
    default: return toml::format(value, std::numeric_limits<std::size_t>::max());
  }
}

// A TOML float, or an integer taken as a double.
std::optional<double> FloatOrInteger(const toml::value& value) {
  if (value.is_floating()) return value.as_floating();
  if (value.is_integer()) return static_cast<double>(value.as_integer());
  return std::nullopt;
}

// Doubles are compared with this before they are narrowed, because converting a value outside the
// range of float is undefined. Infinity and NaN fail the comparison too.
constexpr double kLargestSingle = std::numeric_limits<float>::max();

// The entry's value when its TOML type is exactly T (bool, int64_t, double, std::string,
// std::vector<std::string>); never raises.
template <typename T>
std::optional<T> EntryValue(const toml::value& entry) {
  try {
    if constexpr (std::is_same_v<T, bool>) {
      if (entry.is_boolean()) return entry.as_boolean();
    } else if constexpr (std::is_same_v<T, int64_t>) {
      // No conversion between number types takes place: an integer 1 does not satisfy double, and
      // 1.0 does not satisfy int64_t.
      if (entry.is_integer()) return static_cast<int64_t>(entry.as_integer());
    } else if constexpr (std::is_same_v<T, double>) {
      if (entry.is_floating()) return entry.as_floating();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (entry.is_string()) return entry.as_string().str;
    } else {
      static_assert(std::is_same_v<T, std::vector<std::string>>);
      if (!entry.is_array()) return std::nullopt;
      std::vector<std::string> list;
      for (const toml::value& element : entry.as_array()) {
        // One element of another type refuses the whole list, so a caller never gets part of it.
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.as_string().str);
      }
      return list;
    }
  } catch (const std::exception&) {
  }
  // A type mismatch and a swallowed exception both end here and look the same to the caller.
  return std::nullopt;
}

// What a warning says a key of type T expects.
template <typename T>
constexpr std::string_view Expected() {
  if constexpr (std::is_same_v<T, bool>) {
    return "true or false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else {
    // Using Read with a further type fails to compile until its wording is added here.
    static_assert(std::is_same_v<T, double>);
    return "a float such as 0.0";
  }
}

// Key material is refused without its value being shown.
enum class Echo { kValue, kHidden };

// One pass over the known keys; every key that is present but rejected is reported.
class DocumentMapper {
 public:
  // Only a reference is kept, so the document must outlive the mapper.
  explicit DocumentMapper(const toml::value& document) : document_(document) {}

  // A key of exactly the field's TOML type: bool, string or float.
  template <typename T>
  void Read(std::string_view section, std::string_view key, std::optional<T>& field, Echo echo = Echo::kValue) {
    if (const toml::value* entry = Find(section, key)) {
      if (std::optional<T> value = EntryValue<T>(*entry)) {
        field = std::move(value);
      } else {
        // An absent key is silent; only a key that is present with the wrong type gets a warning.
        Reject(section, key, *entry, Expected<T>(), echo);
      }
    }
  }

  // The range is tested on the 64-bit TOML integer before the cast, so the bounds passed in must
  // fit Field. With bounds 1 to 4294967295, both 0 and 4294967296 are rejected instead of
  // wrapping.
  template <typename Field>
  void Integer(std::string_view section, std::string_view key, int64_t lowest, int64_t highest,
               std::optional<Field>& field) {
    if (const toml::value* entry = Find(section, key)) {
      if (entry->is_integer() && entry->as_integer() >= lowest && entry->as_integer() <= highest) {
        field = static_cast<Field>(entry->as_integer());
      } else {
        Reject(section, key, *entry, fmt::format("an integer from {} to {}", lowest, highest));
      }
    }
  }

  // Both 2 and 2.0 are accepted. The list is searched after narrowing to float, so 1.50000000001
  // rounds to 1.5 and passes, while 1.7 is rejected.
  void ResolutionMultiplier(std::optional<float>& field) {
    const toml::value* entry = Find("video", "resolution_multiplier");
    if (entry == nullptr) return;
    const std::optional<double> value = FloatOrInteger(*entry);
    if (value && std::fabs(*value) <= kLargestSingle && IsSupportedResolutionMultiplier(static_cast<float>(*value))) {
      field = static_cast<float>(*value);
    } else {
      Reject("video", "resolution_multiplier", *entry, "0, 1, 1.5, 2, 3, 4, 6 or 8");
    }
  }

  // The limits lie half a float step outside 0 to 1, so a value that rounds onto an end of the
  // range is still taken. 1.00000005 narrows to 1.0 and passes; 1.0000001 would narrow to a float
  // above 1 and is rejected.
  void Volume(std::string_view key, std::optional<float>& field) {
    const toml::value* entry = Find("audio", key);
    if (entry == nullptr) return;
    // Half of the smallest float above zero, which is 2^-149. Ties round to even, so even this
    // limit itself narrows to negative zero, which compares equal to 0.
    static const double kBelowZero = -std::ldexp(1.0, -150);
    // Halfway between 1 and the next float, 1 + 2^-23; the tie rounds to even and gives exactly 1.
    static const double kAboveOne = 1.0 + std::ldexp(1.0, -24);
    const std::optional<double> value = FloatOrInteger(*entry);
    // Written so that NaN fails every test.
    if (value && std::fabs(*value) <= kLargestSingle && *value >= kBelowZero && *value <= kAboveOne) {
      field = static_cast<float>(*value);
    } else {
      Reject("audio", key, *entry, "a number from 0 to 1");
    }
  }

  void FrameInterpolationFps(std::optional<uint32_t>& field) {
    const toml::value* entry = Find("video", "frame_interpolation_fps");
    if (entry == nullptr) return;
    // The -1 stands for any entry that is not an integer and matches none of the accepted rates,
    // so it ends in the rejection below. A float 120.0 goes that way too.
    const int64_t fps = entry->is_integer() ? entry->as_integer() : -1;
    if (fps == 0 || fps == 120 || fps == 180) {
      field = static_cast<uint32_t>(fps);
    } else if (fps == 240) {
      // 240 is replaced instead of rejected, so the field is set and the default does not apply.
      field = 180;
      std::fprintf(stderr, "[runtime-config] video.frame_interpolation_fps = 240 is read as 180\n");
    } else {
      Reject("video", "frame_interpolation_fps", *entry, "0, 120 or 180");
    }
  }

  void DisabledPostProcessingPaths(std::optional<uint32_t>& field) {
    constexpr int64_t kBloomBit = 0x10;
    const toml::value* entry = Find("video", "disabled_post_processing_paths");
    if (entry == nullptr) return;
    // Clearing the one allowed bit must leave nothing. 0x10 leaves 0 and passes; 0x11 leaves 1 and
    // is rejected, as is a negative number, whose high bits remain.
    if (entry->is_integer() && (entry->as_integer() & ~kBloomBit) == 0) {
      field = static_cast<uint32_t>(entry->as_integer());
    } else {
      Reject("video", "disabled_post_processing_paths", *entry, "0 or 0x10");
    }
  }

  void GraphicsApi(std::optional<std::string>& field) {
    const toml::value* entry = Find("video", "graphics_api");
    if (entry == nullptr) return;
    if (!entry->is_string()) {
      Reject("video", "graphics_api", *entry, "\"auto\", \"d3d12\" or \"vulkan\"");
    } else if (IsSupportedGraphicsApi(entry->as_string().str)) {
      field = entry->as_string().str;
    } else {
      // An unknown name leaves the field unset like a rejected one, but the message names the
      // automatic backend as what is used. The text comes from the file, so it is escaped before
      // printing.
      std::fprintf(stderr, "[runtime] Unknown video.graphics_api=\"%s\", using the automatic backend\n",
                   EchoableText(entry->as_string().str).c_str());
    }
  }

  void DisplayMode(std::optional<std::string>& field) {
    const toml::value* entry = Find("video", "display_mode");
    if (entry == nullptr) return;
    if (entry->is_string() && IsSupportedDisplayMode(entry->as_string().str)) {
      field = entry->as_string().str;
    } else {
      Reject("video", "display_mode", *entry, "\"windowed\", \"borderless\" or \"exclusive\"");
    }
  }

  // The names after "expr_" are open-ended, so the section is walked instead of being asked for
  // fixed keys. Other keys are passed over without a warning, since the section also holds the
  // button bindings and other settings read elsewhere.
  void Expressions(std::map<std::string, std::string>& expressions) {
    const toml::value* controller = FindSection("controller");
    if (controller == nullptr) return;
    for (const auto& [key, value] : controller->as_table()) {
      if (key.size() < 5 || key.compare(0, 5, "expr_") != 0) continue;
      if (value.is_string()) {
        // Stored under the full key, prefix included, which is how ControllerExpression looks it
        // up.
        expressions[key] = value.as_string().str;
      } else {
        Reject("controller", key, value, "a string");
      }
    }
  }

  // Takes an array of strings or one string split at semicolons. Array elements are trimmed but
  // not split, so a path that contains a semicolon can be given only in the array form. Blank
  // entries are dropped, and the order of the rest is kept.
  void OverlayRoots(RuntimeUserConfig& config) {
    const toml::value* entry = Find("paths", "overlay_roots");
    if (entry == nullptr) return;
    if (const std::optional<std::vector<std::string>> list = FindConfigValue<std::vector<std::string>>(
            document_, "paths", "overlay_roots")) {
      for (const std::string& root : *list) {
        const std::string_view trimmed = TrimWhiteSpace(root);
        if (!trimmed.empty()) config.overlay_roots.emplace_back(trimmed);
      }
    } else if (entry->is_string()) {
      AppendOverlayRoots(config, entry->as_string().str);
    } else {
      // Also reached by an array with an element that is not a string; none of its roots have been
      // added by then.
      Reject("paths", "overlay_roots", *entry, "a string or an array of strings");
    }
  }

 private:
  const toml::value* Find(std::string_view section, std::string_view key) const {
    return FindEntry(document_, section, key);
  }

  const toml::value* FindSection(std::string_view section) const {
    if (!document_.is_table()) return nullptr;
    const auto& root = document_.as_table();
    const auto entry = root.find(std::string(section));
    return entry != root.end() && entry->second.is_table() ? &entry->second : nullptr;
  }

  // Static and without effect on the record: the caller leaves its field alone, which is what
  // makes the default apply. With Echo::kHidden the warning names the key but says nothing of its
  // value.
  static void Reject(std::string_view section, std::string_view key, const toml::value& value,
                     std::string_view expected, Echo echo = Echo::kValue) {
    const std::string shown = echo == Echo::kValue ? " = " + EchoableText(ShowValue(value)) : std::string();
    // The views need not end in a null byte, so each is printed with its explicit length.
    std::fprintf(stderr, "[runtime-config] Ignoring %.*s.%.*s%s: expected %.*s; the default applies\n",
                 static_cast<int>(section.size()), section.data(), static_cast<int>(key.size()), key.data(),
                 shown.c_str(), static_cast<int>(expected.size()), expected.data());
  }

  const toml::value& document_;
};

// Held as int64_t so that the bounds are compared in the integer type TOML values have.
constexpr int64_t kInt32Lowest = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Highest = std::numeric_limits<int32_t>::max();
constexpr int64_t kUint32Highest = std::numeric_limits<uint32_t>::max();
}  // namespace

// Unlike DocumentMapper it prints nothing, and a missing key and one of the wrong type both give
// an empty result.
template <typename T>
std::optional<T> FindConfigValue(const toml::value& document, std::string_view section, std::string_view key) {
  const toml::value* entry = FindEntry(document, section, key);
  return entry != nullptr ? EntryValue<T>(*entry) : std::nullopt;
}

// The template body is in this source file, so other sources can link only against the types
// instantiated here. A further T needs its own line, and a branch in EntryValue.
template std::optional<bool> FindConfigValue<bool>(const toml::value&, std::string_view, std::string_view);
template std::optional<int64_t> FindConfigValue<int64_t>(const toml::value&, std::string_view, std::string_view);
template std::optional<double> FindConfigValue<double>(const toml::value&, std::string_view, std::string_view);
template std::optional<std::string> FindConfigValue<std::string>(const toml::value&, std::string_view,
                                                                 std::string_view);
template std::optional<std::vector<std::string>> FindConfigValue<std::vector<std::string>>(const toml::value&,
                                                                                           std::string_view,
                                                                                           std::string_view);

RuntimeUserConfig ParseConfigDocument(const toml::value& document) {
  RuntimeUserConfig config;
  DocumentMapper map(document);
  static constexpr std::array<std::string_view, 12> buttonKeys = kControllerButtonKeys;
  // Keys and bindings are paired by index, so the order of kControllerButtonKeys decides which
  // slot a binding lands in.
  for (size_t i = 0; i < buttonKeys.size(); ++i) map.Read("controller", buttonKeys[i], config.button_bindings[i]);
  map.Read("controller", "rumble", config.rumble);
  map.Integer("audio", "mute_key", kInt32Lowest, kInt32Highest, config.mute_key);
  map.Expressions(config.expressions);

  map.Read("video", "widescreen", config.widescreen);
  map.Read("video", "force_16_9", config.force_16_9);
  // Positions may be negative, as on a monitor left of the main one; the sizes below start at 1.
  map.Integer("video", "window_x", kInt32Lowest, kInt32Highest, config.window_x);
  map.Integer("video", "window_y", kInt32Lowest, kInt32Highest, config.window_y);
  map.Integer("video", "window_width", 1, kUint32Highest, config.window_width);
  map.Integer("video", "window_height", 1, kUint32Highest, config.window_height);
  map.ResolutionMultiplier(config.resolution_multiplier);
  map.GraphicsApi(config.graphics_api);
  map.DisplayMode(config.display_mode);
  map.FrameInterpolationFps(config.frame_interpolation_fps);
  map.Read("video", "skip_unready_pipelines", config.skip_unready_pipelines);
  map.Read("video", "disable_copy_filter", config.disable_copy_filter);
  map.Read("video", "show_fps", config.show_fps);
  map.Read("video", "texture_replacements", config.texture_replacements);
  map.Read("video", "texture_dumps", config.texture_dumps);
  map.DisabledPostProcessingPaths(config.disabled_post_processing_paths);

  map.Volume("volume", config.volume);
  map.Volume("music_volume", config.music_volume);
  map.Volume("sound_effects_volume", config.sound_effects_volume);
  map.Volume("ui_volume", config.ui_volume);
  map.Volume("voices_volume", config.voices_volume);
  map.Read("audio", "muted", config.muted);
  map.Read("audio", "mix_worker", config.mix_worker);
  map.Read("audio", "attenuate_music_when_media_plays", config.attenuate_music_when_media_plays);

  map.Read("controller", "wii_remotes", config.wii_remotes);
  map.Read("controller", "wii_continuous_scan", config.wii_continuous_scan);
  map.Read("controller", "wii_accel_offset_x", config.wii_accel_offset_x);
  map.Read("controller", "wii_accel_offset_y", config.wii_accel_offset_y);
  map.Read("controller", "wii_accel_offset_z", config.wii_accel_offset_z);
  map.Read("controller", "wii_accel_trace", config.wii_accel_trace);

  map.Read("network", "enabled", config.network_enabled);
  map.Read("network", "allow_local_addresses", config.network_allow_local_addresses);
  map.Read("network", "ssl_trust_file", config.network_ssl_trust_file);
  map.Read("discord", "enabled", config.discord_enabled);
  map.Read("discord", "client_id", config.discord_client_id);
  // Key material: a rejected value must not reach standard error, so a further secret setting
  // needs Echo::kHidden as well.
  map.Read("es", "device_private_key", config.es_device_private_key, Echo::kHidden);
  map.Read("es", "device_signature", config.es_device_signature, Echo::kHidden);
  map.Read("es", "ap_private_key", config.es_ap_private_key, Echo::kHidden);
  map.Read("paths", "nand_root", config.nand_root);
  map.Read("paths", "dvd_root", config.dvd_root);
  map.Read("paths", "gildercrest_root", config.gildercrest_root);
  map.OverlayRoots(config);
  return config;
}

// An exception while reading, parsing or mapping ends in an empty record, so the caller gets no
// settings at all rather than those before the error.
RuntimeUserConfig ParseConfig(std::istream& input, const std::string& sourceName) {
  try {
    // Stream buffer iterators take the bytes as they are; formatted extraction would skip white
    // space.
    const std::string text(std::istreambuf_iterator<char>(input), {});
    return ParseConfigDocument(ReadTomlDocument(text, sourceName));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[runtime-config] Invalid TOML; using built-in defaults: %s\n",
                 EchoableText(error.what()).c_str());
    return {};
  }
}

// Adds to the roots already in the record and does not look for duplicates. " a ;; b" adds "a" and
// "b"; an empty text adds nothing.
void AppendOverlayRoots(RuntimeUserConfig& config, std::string_view text) {
  for (;;) {
    const size_t separator = text.find(';');
    const std::string_view piece = TrimWhiteSpace(text.substr(0, separator));
    if (!piece.empty()) config.overlay_roots.emplace_back(piece);
    // Must come before the prefix is removed: npos + 1 wraps to 0, nothing would be cut off and
    // the loop would never end.
    if (separator == std::string_view::npos) return;
    text.remove_prefix(separator + 1);
  }
}

// Exact comparison works because each listed number has an exact float form. NaN equals none of
// them and is refused.
bool IsSupportedResolutionMultiplier(float value) {
  static constexpr float values[] = {0.0f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f};
  return std::ranges::find(values, value) != std::end(values);
}

// The match is exact, case included, so "Vulkan" is not accepted. "auto" is a valid name and is
// stored like the others.
bool IsSupportedGraphicsApi(std::string_view name) {
  static constexpr std::string_view values[] = {"auto", "d3d12", "vulkan"};
  return std::ranges::find(values, name) != std::end(values);
}

bool IsSupportedDisplayMode(std::string_view mode) {
  static constexpr std::string_view values[] = {"windowed", "borderless", "exclusive"};
  return std::ranges::find(values, mode) != std::end(values);
}
}  // namespace RuntimeConfigFile
