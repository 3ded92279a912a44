// "[nand] " log lines.
#include "hle/nand/nand_log.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Both log functions pass their arguments to one printer, which formats the message first and then
// writes prefix, tag and text with a single fprintf. Errors and warnings print alike.
void PrintNandLine(const char* tag, const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof(message), format, args);
  std::fprintf(stderr, "[nand] %s: %s\n", tag, message);
}
}  // namespace

void LogNandError(const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintNandLine(tag, format, args);
  va_end(args);
}

void LogNandWarning(const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintNandLine(tag, format, args);
  va_end(args);
}
