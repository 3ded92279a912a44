// The text forms of host paths the overlay-root loader compares and prints, and its bounded document reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace RuntimeRiivolution {
// Patch documents and option-defaults files larger than this are not read.
inline constexpr uintmax_t kMaxDocumentBytes = 16u << 20;

// UTF-8 with every backslash turned into '/'.
std::string RiivoGenericText(const std::filesystem::path& path);
// The whole file; nothing when it cannot be opened or read, or is larger than kMaxDocumentBytes.
std::optional<std::string> RiivoReadFile(const std::filesystem::path& path);
// Whether `path`, with its links and dot segments resolved, lies at or below `folder` resolved the same way.
bool StaysBelow(const std::filesystem::path& path, const std::filesystem::path& folder);
}  // namespace RuntimeRiivolution
