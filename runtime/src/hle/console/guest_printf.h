// Guest printf-style formatting with the guest's 32-bit argument sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace RuntimeHle {
// Hand out the guest's variadic arguments in order; each is called only when a conversion needs it.
struct GuestPrintfCallbacks {
  std::function<uint32_t()> next32;
  std::function<uint64_t()> next64;
  std::function<double()> nextDouble;
  std::function<std::string(uint32_t guestAddr)> readString;
};

// Widths and precisions from the guest, given in the format or as arguments, are clamped to this.
inline constexpr int kMaxGuestFieldWidth = 1024;

// Expands `format` as the guest's printf would: int and long are 32-bit, long long 64-bit, size_t and
// ptrdiff_t 32-bit, %p a 32-bit pointer. `count` is reset and kept at the length produced so far; %n stores it
// into guest memory. Malformed or unknown conversions are copied through. Guest memory faults propagate.
std::string FormatGuestPrintf(std::string_view format, uint64_t& count, const GuestPrintfCallbacks& callbacks);
}  // namespace RuntimeHle
