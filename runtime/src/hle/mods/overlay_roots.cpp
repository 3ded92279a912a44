// Validating and de-duplicating overlay roots.
#include "hle/mods/overlay_roots.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "config/config_paths.h"
#include "hle/mods/riivolution_host_paths.h"

namespace RuntimeRiivolution {
namespace {
constexpr uint32_t kShownRejections = 5;

// The same folder: the same path, or the same directory of the file system under another name (a link, or other
// letter case where the file system ignores case). Where it tells letter case apart, "Mod" and "mod" are two.
bool SameRoot(const std::filesystem::path& listed, const std::filesystem::path& added) {
  if (RiivoGenericText(listed.lexically_normal()) == RiivoGenericText(added.lexically_normal())) return true;
  std::error_code error;
  return std::filesystem::equivalent(listed, added, error);
}
}  // namespace

void RiivoAddRoot(std::vector<Overlay>& overlays, const std::filesystem::path& path, const char* label,
                  RootRejections& rejections) {
  const char* shownLabel = label != nullptr ? label : "unknown";
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    if (++rejections.count > kShownRejections) return;
    fmt::print(stderr, "[riivolution] rejected overlay root ({}): {} is not a reachable directory\n", shownLabel,
               HostPathText(path));
    std::fflush(stderr);
    return;
  }
  std::filesystem::path stored = std::filesystem::weakly_canonical(path, error);
  if (error) stored = path.lexically_normal();
  const bool listed = std::any_of(overlays.begin(), overlays.end(),
                                  [&](const Overlay& overlay) { return SameRoot(overlay.root, stored); });
  if (listed) return;
  fmt::print(stderr, "[riivolution] overlay root ({}): {}\n", shownLabel, HostPathText(stored));
  std::fflush(stderr);
  overlays.push_back({std::move(stored), std::nullopt});
}

void ReportUnshownRejections(const RootRejections& rejections) {
  if (rejections.count <= kShownRejections) return;
  fmt::print(stderr, "[riivolution] {} more rejected overlay roots not shown\n", rejections.count - kShownRejections);
  std::fflush(stderr);
}
}  // namespace RuntimeRiivolution
