// Text from the configuration file shown back in messages: cut to a sane length, control bytes escaped, so a
// huge or binary file cannot flood the terminal or the transcript.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace RuntimeConfigFile {
inline constexpr size_t kEchoLineBytes = 200;  // per line of the shown text, escapes included
inline constexpr size_t kEchoLines = 16;

// Lines longer than kEchoLineBytes end in "..."; after kEchoLines a last line "..." stands for the rest. Tabs,
// printable ASCII and well-formed UTF-8 other than the C1 controls stay; every other byte becomes "\xNN".
std::string EchoableText(std::string_view text);
}  // namespace RuntimeConfigFile
