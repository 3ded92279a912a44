// Reading Config.toml text into a TOML document: the one reader of the loader and of the writer's check.
#pragma once

#include <string>
#include <string_view>
#include <toml.hpp>

namespace RuntimeConfigFile {
// The document of `text`; raises a std::exception whose message names `sourceName` for text that is not UTF-8,
// nests deeper than kMaxTomlNesting, holds a line denser than kMaxTomlLineItems, or is not valid TOML.
toml::value ReadTomlDocument(std::string_view text, const std::string& sourceName);
}  // namespace RuntimeConfigFile
