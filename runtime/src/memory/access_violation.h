// The exception of a forbidden or unmapped guest access, and the log line of a caught one.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Memory {
class AccessViolation : public std::runtime_error {
 public:
  AccessViolation(uint32_t guestAddr, uint64_t byteCount, std::string reason);

  uint32_t address;
  uint64_t length;
  std::string reason;
};
}  // namespace Memory

// "[tag] context: memory error at 0x<addr> (<reason>)" on stderr, flushed.
void LogMemoryError(std::string_view tag, std::string_view context, const Memory::AccessViolation& error);
