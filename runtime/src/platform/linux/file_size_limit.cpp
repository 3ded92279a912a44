// Linux file-size limit: RLIMIT_FSIZE, and SIGXFSZ ignored so that a write past it fails with EFBIG.
#include "platform/file_size_limit.h"

#include <signal.h>
#include <sys/resource.h>

namespace platform {
void ReportFileSizeLimitAsWriteErrors() { signal(SIGXFSZ, SIG_IGN); }

std::optional<uint64_t> FileSizeLimitBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<uint64_t>(limit.rlim_cur);
}
}  // namespace platform
