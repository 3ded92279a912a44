// Memory::AccessViolation's fixed message and LogMemoryError.
#include "memory/access_violation.h"

#include <fmt/format.h>

#include <cstdio>

namespace Memory {
namespace {
// Composes the exception's message from address, length and reason, and prints the log line of a
// caught one. The message is built once at construction, so changing the public fields later does
// not alter what().
std::string ViolationMessage(uint32_t guestAddr, uint64_t byteCount, std::string_view reason) {
  return fmt::format("Memory access violation at 0x{:X} (+0x{:X}) :: {}", guestAddr, byteCount, reason);
}
}  // namespace

// The base class is initialised first, so the message is built from reasonText before the move
// takes its contents.
AccessViolation::AccessViolation(uint32_t guestAddr, uint64_t byteCount, std::string reasonText)
    : std::runtime_error(ViolationMessage(guestAddr, byteCount, reasonText)),
      address(guestAddr),
      length(byteCount),
      reason(std::move(reasonText)) {}
}  // namespace Memory

void LogMemoryError(std::string_view tag, std::string_view context, const Memory::AccessViolation& error) {
  fmt::print(stderr, "[{}] {}: memory error at 0x{:x} ({})\n", tag, context, error.address, error.reason);
  std::fflush(stderr);
}
