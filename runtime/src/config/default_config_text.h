// The text "Config.toml" is created with when it is missing.
#pragma once

#include <string_view>

namespace RuntimeConfigFile {
extern const std::string_view kDefaultConfigText;
}
