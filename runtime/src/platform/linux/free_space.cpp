// Linux free space: statvfs, counting the blocks available to unprivileged users.
#include "platform/free_space.h"

#include <sys/statvfs.h>

#include <cerrno>

namespace platform {
bool AvailableBytes(const std::filesystem::path& folder, uint64_t* byteCount, int* error) {
  struct statvfs space {};
  if (statvfs(folder.c_str(), &space) != 0) {
    *error = errno;
    return false;
  }
  *byteCount = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  return true;
}
}  // namespace platform
