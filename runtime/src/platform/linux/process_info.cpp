// Linux process identity: getpid, geteuid, kill(pid, 0) and /proc/self/exe.
#include "platform/process_info.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace platform {
uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool ProcessIsRunning(uint32_t processId) {
  // 0 and ids past the signed range would name process groups.
  if (processId == 0 || processId > static_cast<uint32_t>(INT_MAX)) return false;
  return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

uint32_t CurrentUserId() { return static_cast<uint32_t>(geteuid()); }

std::optional<std::filesystem::path> ExecutablePath() {
  // readlink does not say when it cut the path: grow the buffer until the answer leaves room.
  std::string buffer(260, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    if (static_cast<size_t>(length) < buffer.size() - 1) {
      buffer.resize(static_cast<size_t>(length));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}
}  // namespace platform
