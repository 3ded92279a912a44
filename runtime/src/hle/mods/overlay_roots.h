// Accepting overlay roots: reachable directories, stored resolved, each kept once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "hle/mods/riivolution_overlays.h"

namespace RuntimeRiivolution {
// The roots rejected so far in one start: only the first few are shown.
struct RootRejections {
  uint32_t count = 0;
};

// Appends `path` with no patch set, or rejects it (printing why for the first few rejections); a root equal to a
// listed one (ignoring letter case and dot segments) is dropped silently. A null label prints as "unknown".
void RiivoAddRoot(std::vector<Overlay>& overlays, const std::filesystem::path& path, const char* label,
                  RootRejections& rejections);
// Prints how many rejections were not shown, if any.
void ReportUnshownRejections(const RootRejections& rejections);
}  // namespace RuntimeRiivolution
