// The shape of a TOML text found by one linear scan outside strings and comments: how deeply it nests its tables
// and arrays, and how many items its busiest line holds, so that a text the TOML reader would take a stack too deep
// or a time quadratic in its lines for is refused before the reader sees it.
#pragma once

#include <cstddef>
#include <string_view>

namespace RuntimeConfigFile {
// Config.toml texts that nest deeper than this are refused; the parts of a dotted key or a table header count as
// levels, as they open tables.
inline constexpr size_t kMaxTomlNesting = 100;
// Lines that hold more items than this are refused: the reader spends time in the length of a line for each item
// on it, so the bound keeps reading linear in the file.
inline constexpr size_t kMaxTomlLineItems = 256;

struct TomlShape {
  size_t deepest = 0;    // the most tables and arrays open around one value, dotted keys and headers included
  size_t denseLine = 0;  // the 1-based line that first held more than kMaxTomlLineItems items; 0 when none did
};

// Items are the separators '.', ',' and '=', the openings '[' and '{', and the start of each string. The scan
// stops early once the nesting passes kMaxTomlNesting or a line passes kMaxTomlLineItems.
TomlShape ScanTomlShape(std::string_view text);
}  // namespace RuntimeConfigFile
