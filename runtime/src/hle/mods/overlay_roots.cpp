// Validating and de-duplicating overlay roots.
#include "hle/mods/overlay_roots.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "config/config_paths.h"
#include "hle/mods/riivolution_host_paths.h"

namespace RuntimeRiivolution {
void RiivoAddRoot(std::vector<Overlay>& overlays, const std::filesystem::path& path, const char* label) {
  const char* shownLabel = label != nullptr ? label : "unknown";
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    fmt::print(stderr, "[riivolution] rejected overlay root ({}): {} is not a reachable directory\n", shownLabel,
               HostPathText(path));
    std::fflush(stderr);
    return;
  }
  std::filesystem::path stored = std::filesystem::weakly_canonical(path, error);
  if (error) stored = path.lexically_normal();
  const std::string comparable = RiivoComparablePath(stored);
  const bool listed = std::any_of(overlays.begin(), overlays.end(), [&](const Overlay& overlay) {
    return RiivoComparablePath(overlay.root) == comparable;
  });
  if (listed) return;
  fmt::print(stderr, "[riivolution] overlay root ({}): {}\n", shownLabel, HostPathText(stored));
  std::fflush(stderr);
  overlays.push_back({std::move(stored), std::nullopt});
}
}  // namespace RuntimeRiivolution
