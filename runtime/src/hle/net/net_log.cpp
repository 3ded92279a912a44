// The network devices' messages.
#include "hle/net/net_log.h"

#include <cstdarg>
#include <cstdio>

namespace NetworkHle {
// Formats into a 512-byte buffer, so longer text is cut short, then writes one prefixed line and
// flushes it.
void NetFail(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "[net] %s\n", text);
  std::fflush(stderr);
}
}  // namespace NetworkHle
