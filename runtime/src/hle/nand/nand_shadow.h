// Write shadows: a write to an existing NAND file goes to "<file>.nandsafe.tmp" beside it, and closing the
// descriptor commits the shadow to storage and renames it over the file, so the file is always either the
// complete old or the complete new version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::string_view kNandSafeTempSuffix = ".nandsafe.tmp";

std::filesystem::path SafeTempPathFor(const std::filesystem::path& realPath);
// True when no shadow is left (none was there, or the stale one was removed with its warning).
bool DiscardStaleSafeTemp(const std::filesystem::path& shadowPath);
bool IsHostPathOpen(const std::filesystem::path& path);

struct ShadowOpenResult {
  enum class Status { Opened, StaleShadowKept, CopyFailed, OpenFailed, NoDescriptor } status;
  int32_t fd;
  std::filesystem::path shadowPath;
  std::string errorText;  // the host's text for CopyFailed
};
// The open-through-shadow sequence for an existing regular file; on every failure but StaleShadowKept the
// caller removes the shadow.
ShadowOpenResult OpenThroughShadow(const std::filesystem::path& realPath, int32_t mode);

// Removes the descriptor, then commits a written handle: 0, -8 (absent and reported) or -64. A failed commit
// leaves the real file untouched and removes the shadow.
int32_t CommitAndCloseFd(const char* tag, int32_t fd, bool reportMissing);
