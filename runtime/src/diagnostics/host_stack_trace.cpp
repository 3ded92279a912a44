// Host stack traces written into runtime reports.
#include "diagnostics/host_stack_trace.h"

#include <fmt/format.h>

#include <optional>

#include "cpu/translated_function_registry.h"
#include "platform/stack_trace.h"

namespace {
constexpr int kMaxFrames = 64;
constexpr int kSkippedFrames = 1;  // FormatHostStackTrace itself

// The registry ends a host function only at the next one it knows; where the image gives the function's size,
// host code past that end (the runtime's own, between two registered functions) is not named after it.
bool Contains(const TranslatedFunctionInfo& translated, uintptr_t addr) {
  const std::optional<size_t> bytes = platform::FunctionByteCount(translated.hostFunction);
  return !bytes || addr - reinterpret_cast<uintptr_t>(translated.hostFunction) < *bytes;
}
}  // namespace

std::string FormatHostStackFrame(int index, const void* address) {
  const uintptr_t addr = reinterpret_cast<uintptr_t>(address);
  const platform::SymbolInfo symbol = platform::DescribeAddress(address);
  const bool moduleFound = symbol.imageBase != 0;
  std::string name = "?";
  uintptr_t offset = 0;
  uint32_t guestAddr = 0;
  if (!symbol.name.empty()) {
    name = symbol.name;
    offset = symbol.displacement;
  } else if (const std::optional<TranslatedFunctionInfo> translated =
                 TranslatedFunctionRegistry::FindByHostAddress(addr);
             translated && Contains(*translated, addr)) {
    if (translated->name != nullptr && translated->name[0] != '\0') name = translated->name;
    offset = addr - reinterpret_cast<uintptr_t>(translated->hostFunction);
    guestAddr = translated->guestAddress;
  }
  std::string line = fmt::format("  [{:02}] {}!{} + 0x{:X} (0x{:X}", index,
                                 moduleFound && !symbol.modulePath.empty() ? symbol.modulePath : "?", name, offset,
                                 addr);
  if (moduleFound) line += fmt::format(", module+0x{:X}", addr - symbol.imageBase);
  if (guestAddr != 0) line += fmt::format(", PPC:0x{:08X}", guestAddr);
  line += ")\n";
  return line;
}

__attribute__((noinline)) std::string FormatHostStackTrace() {
  void* frames[kMaxFrames + kSkippedFrames];
  const int captured = platform::CaptureStackBacktrace(frames, kMaxFrames + kSkippedFrames) - kSkippedFrames;
  if (captured <= 0) return "[runtime] host stack trace unavailable (CaptureStackBacktrace returned 0)\n";
  std::string text = "[runtime] host stack trace (most recent call first):\n";
  for (int i = 0; i < captured; ++i) text += FormatHostStackFrame(i, frames[i + kSkippedFrames]);
  return text;
}
