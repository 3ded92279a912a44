// The running executable's folder on Linux, from /proc/self/exe.
#include "platform/executable_path.h"

#include <system_error>

namespace platform {
std::optional<std::filesystem::path> ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::nullopt;
  return exe.parent_path();
}
}  // namespace platform
