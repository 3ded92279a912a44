// The emulator's GameCube pad configuration "GCPadNew.ini": one "[GCPadN]" section per pad, key = expression.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace InputExpr {
using ConfigPairs = std::vector<std::pair<std::string, std::string>>;

// Reads the section of one pad: its non-empty pairs in file order and its "Device" value. False with error set
// when the file cannot be opened or the section is missing.
bool ReadDolphinConfig(const std::filesystem::path& path, uint32_t padNumber, ConfigPairs& pairs, std::string& device,
                       std::string& error);
}  // namespace InputExpr
