// Host stack traces through execinfo.
#include "platform/stack_trace.h"

#include <execinfo.h>
#include <unistd.h>

namespace platform {
void WriteHostStackTrace() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
}
}  // namespace platform
