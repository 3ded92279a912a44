// Host stack traces written into runtime reports.
#include "diagnostics/host_stack_trace.h"

#include <cstdio>

#include "platform/stack_trace.h"

extern "C" void DumpHostStackTraceForRuntimeHelper() {
  std::fputs("[runtime] host stack trace:\n", stderr);
  std::fflush(stderr);
  platform::WriteHostStackTrace();
}
