// Whether configured text is well-formed UTF-8.
#pragma once

#include <string_view>

namespace RuntimeConfigFile {
// No overlong forms, surrogates or code points past U+10FFFF.
bool IsValidUtf8(std::string_view text);
}  // namespace RuntimeConfigFile
