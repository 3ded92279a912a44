// Host stack traces for crash reports: return addresses of the calling thread and their symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
int CaptureStackBacktrace(void** frames, int capacity);

struct SymbolInfo {
  uintptr_t imageBase = 0;  // 0 when the address lies in no loaded image
  std::string modulePath;   // the image's file
  std::string name;         // demangled where possible, empty when unknown
  uintptr_t displacement = 0;
};
SymbolInfo DescribeAddress(const void* address);
// The byte count the image's exported symbols give the function that starts at functionStart; nothing when no
// exported symbol of a known size starts there.
std::optional<size_t> FunctionByteCount(const void* functionStart);
}  // namespace platform
