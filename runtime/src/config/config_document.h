// Mapping a parsed TOML document onto the configuration record.
#pragma once

#include <optional>
#include <string_view>
#include <toml.hpp>

#include "config/runtime_user_config.h"

namespace RuntimeConfigFile {
// Checks every known key; a rejected key stays unset and is named in a warning on standard error.
RuntimeUserConfig ParseConfigDocument(const toml::value& document);

// The value of [section] key when its TOML type is exactly T (bool, int64_t, double, std::string,
// std::vector<std::string>); never raises.
template <typename T>
std::optional<T> FindConfigValue(const toml::value& document, std::string_view section, std::string_view key);
}  // namespace RuntimeConfigFile
