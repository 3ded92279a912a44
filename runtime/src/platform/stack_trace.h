// Host stack traces for crash reports: return addresses of the calling thread and their symbols.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
// Writes the calling thread's host stack to standard error, one frame a line.
void WriteHostStackTrace();

int CaptureStackBacktrace(void** frames, int capacity);

struct SymbolInfo {
  uintptr_t imageBase = 0;  // 0 when the address lies in no loaded image
  std::string name;         // demangled where possible, empty when unknown
  uintptr_t displacement = 0;
};
SymbolInfo DescribeAddress(const void* address);
}  // namespace platform
