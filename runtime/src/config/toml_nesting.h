// How deeply a TOML text nests its arrays and tables, found by a scan of the brackets outside strings and
// comments, so that a text too deep for the recursive TOML reader never reaches it.
#pragma once

#include <cstddef>
#include <string_view>

namespace RuntimeConfigFile {
// Config.toml texts that nest deeper than this are refused.
inline constexpr size_t kMaxTomlNesting = 100;

// The largest number of '[' and '{' open at once; text inside strings and comments does not count.
size_t TomlNestingDepth(std::string_view text);
}  // namespace RuntimeConfigFile
