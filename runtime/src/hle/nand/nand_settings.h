// The console settings file "setting.txt" in the NAND root: reading, checking and first-run creation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "hle/nand/setting_format.h"

namespace RuntimeNandSettings {
inline constexpr std::string_view kScratchPrefix = ".setting-init-";

std::filesystem::path FilePath(const std::filesystem::path& nandRoot);
// Empty when the file cannot be opened or holds fewer than 256 bytes.
std::optional<SettingsMap> Read(const std::filesystem::path& nandRoot);
// A new, empty directory ".setting-init-<base>-<n>" inside `directory`; empty with `error` set otherwise.
std::optional<std::filesystem::path> CreateScratchDirectory(const std::filesystem::path& directory,
                                                            const std::string& baseName, std::error_code& error);
// True when a valid settings file exists afterwards (an existing one is never rewritten); false with `message`.
// Scratch directories an interrupted earlier creation left are removed first.
bool Ensure(const std::filesystem::path& nandRoot, std::string& message, int64_t nowSeconds);
}  // namespace RuntimeNandSettings
