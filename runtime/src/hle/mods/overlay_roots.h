// Accepting overlay roots: reachable directories, stored resolved, each kept once.
#pragma once

#include <filesystem>
#include <vector>

#include "hle/mods/riivolution_overlays.h"

namespace RuntimeRiivolution {
// Appends `path` with no patch set, or prints why it is rejected; a root equal to a listed one (ignoring letter
// case and dot segments) is dropped silently. A null label prints as "unknown".
void RiivoAddRoot(std::vector<Overlay>& overlays, const std::filesystem::path& path, const char* label);
}  // namespace RuntimeRiivolution
