// The guest printf formatter: parses each conversion, normalises its argument to the guest's width, and lets
// the host's snprintf do the rest with an explicit 64-bit modifier.
#include "hle/console/guest_printf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "memory/memory.h"

namespace RuntimeHle {
namespace {
// Expands a guest format string in one left-to-right pass, copying plain text and collecting each
// conversion's parts in a spec. The arguments come from the callbacks in the order C prescribes:
// width, precision, then value. Integers are widened to 64 bits after being cut to the guest's
// size, and a rebuilt host spec goes to snprintf; pointers are laid out by hand and %n writes to
// guest memory instead of the output.
struct ConversionSpec {
  std::string flags;
  // -1 stands for "not given", and HostSpec then leaves the field out; a precision of 0 is a real
  // value and is printed.
  int64_t width = -1;
  int64_t precision = -1;
  std::string_view length;
};

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t Clamp(int64_t value) { return std::min<int64_t>(value, kMaxGuestFieldWidth); }

// A run of digits, saturated at the clamp so a hostile run cannot overflow.
int64_t ParseDigits(std::string_view format, size_t& at) {
  int64_t value = 0;
  while (at < format.size() && IsDigit(format[at])) {
    // Clamping after each digit keeps the intermediate value at or below 1024 * 10 + 9 = 10249,
    // while the loop still consumes the whole run.
    value = Clamp(value * 10 + (format[at] - '0'));
    ++at;
  }
  return value;
}

// Only a doubled letter makes a two-character modifier: "hh" is taken whole, but "hl" yields "h"
// and leaves "l" to be read as the conversion. Without a known modifier the result is empty and
// `at` stays put.
std::string_view ParseLength(std::string_view format, size_t& at) {
  if (at >= format.size()) return {};
  const char c = format[at];
  if (c == 'h' || c == 'l') {
    const size_t run = at + 1 < format.size() && format[at + 1] == c ? 2 : 1;
    const std::string_view length = format.substr(at, run);
    at += run;
    return length;
  }
  if (c == 'z' || c == 't') return format.substr(at++, 1);
  return {};
}

// "%", flags, width, precision, the host modifier and the conversion, for the host's snprintf.
std::string HostSpec(const ConversionSpec& spec, std::string_view hostLength, char conversion, bool withPrecision) {
  std::string text = "%" + spec.flags;
  if (spec.width >= 0) text += fmt::format("{}", spec.width);
  if (withPrecision && spec.precision >= 0) text += fmt::format(".{}", spec.precision);
  text += hostLength;
  text += conversion;
  return text;
}

// The first snprintf only measures and the second fills. The string has an explicit size, so a %c
// of value 0 keeps its zero byte.
template <typename T>
std::string HostFormat(const std::string& hostSpec, T value) {
  const int size = std::snprintf(nullptr, 0, hostSpec.c_str(), value);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, hostSpec.c_str(), value);
  return text;
}

// Narrow types are cut first and then sign-extended: 0x0001FFFF prints as -1 with "h", and
// 0xFFFFFFFF prints as -1 with "l" or no modifier.
long long SignedArgument(std::string_view length, const GuestPrintfCallbacks& callbacks) {
  if (length == "ll") return static_cast<long long>(callbacks.next64());
  const uint32_t value = callbacks.next32();
  if (length == "h") return static_cast<int16_t>(value);
  if (length == "hh") return static_cast<int8_t>(value);
  if (length == "z" || length == "t") return static_cast<long long>(value);
  return static_cast<int32_t>(value);
}

// Zero extension keeps %x of 0xFFFFFFFF at eight digits, although the host formats 64 bits.
unsigned long long UnsignedArgument(std::string_view length, const GuestPrintfCallbacks& callbacks) {
  if (length == "ll") return callbacks.next64();
  const uint32_t value = callbacks.next32();
  if (length == "h") return value & 0xFFFFu;
  if (length == "hh") return value & 0xFFu;
  return value;
}

// Always sixteen upper-case digits, padded with spaces only when the width exceeds 16: a width of
// 20 adds four, on the right with '-' and otherwise on the left. Other flags and the precision
// have no effect.
std::string FormatPointer(const ConversionSpec& spec, uint32_t value) {
  const std::string digits = fmt::format("{:016X}", static_cast<uint64_t>(value));
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  if (digits.size() >= width) return digits;
  const std::string padding(width - digits.size(), ' ');
  return spec.flags.find('-') != std::string::npos ? digits + padding : padding + digits;
}
}  // namespace

std::string FormatGuestPrintf(std::string_view format, uint64_t& count, const GuestPrintfCallbacks& callbacks) {
  std::string out;
  count = 0;
  size_t at = 0;
  while (at < format.size()) {
    if (format[at] != '%') {
      out += format[at++];
      // Kept current after every piece, so that the caller still has the length reached if a later
      // callback or guest write throws.
      count = out.size();
      continue;
    }
    if (at + 1 < format.size() && format[at + 1] == '%') {
      out += '%';
      at += 2;
      count = out.size();
      continue;
    }

    // Remembers the '%' so that an incomplete or unknown conversion can be copied through as it
    // was written.
    const size_t start = at++;
    ConversionSpec spec;
    while (at < format.size() && IsFlag(format[at])) spec.flags += format[at++];
    bool widthFromArgument = false;
    if (at < format.size() && format[at] == '*') {
      widthFromArgument = true;
      ++at;
    } else if (at < format.size() && IsDigit(format[at])) {
      spec.width = ParseDigits(format, at);
    }
    bool precisionFromArgument = false;
    if (at < format.size() && format[at] == '.') {
      ++at;
      if (at < format.size() && format[at] == '*') {
        precisionFromArgument = true;
        ++at;
      } else {
        spec.precision = ParseDigits(format, at);  // "." alone means 0
      }
    }
    spec.length = ParseLength(format, at);
    // Taken even when the conversion turns out to be incomplete.
    if (widthFromArgument) {
      const int64_t width = static_cast<int32_t>(callbacks.next32());
      // As in C, a negative width argument means left alignment: -5 becomes the flag '-' and width
      // 5. The 64-bit type lets even the lowest 32-bit value be negated.
      if (width < 0) spec.flags += '-';
      spec.width = Clamp(width < 0 ? -width : width);
    }
    if (precisionFromArgument) {
      const int64_t precision = static_cast<int32_t>(callbacks.next32());
      // A negative precision argument counts as none given, which differs from 0.
      spec.precision = precision < 0 ? -1 : Clamp(precision);
    }

    // The format ended inside a conversion, as in "%-5": its text is output unchanged and no value
    // argument is taken.
    if (at >= format.size()) {
      out += format.substr(start);
      count = out.size();
      break;
    }
    const char conversion = format[at++];
    switch (conversion) {
      case 'd':
      case 'i':
        // The modifier "ll" must match the long long passed through the variadic call, whatever
        // length the guest wrote.
        out += HostFormat(HostSpec(spec, "ll", conversion, true), SignedArgument(spec.length, callbacks));
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        out += HostFormat(HostSpec(spec, "ll", conversion, true), UnsignedArgument(spec.length, callbacks));
        break;
      case 'c':
        // The precision is dropped here, while flags and width still apply.
        out += HostFormat(HostSpec(spec, "", 'c', false), static_cast<int>(callbacks.next32() & 0xFFu));
        break;
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
        out += HostFormat(HostSpec(spec, "", conversion, true), callbacks.nextDouble());
        break;
      case 's': {
        const uint32_t guestAddr = callbacks.next32();
        const std::string text = callbacks.readString(guestAddr);
        // The string is read in full first; the precision shortens it only in snprintf, and the
        // text ends at its first zero byte.
        out += HostFormat(HostSpec(spec, "", 's', true), text.c_str());
        break;
      }
      case 'p':
        out += FormatPointer(spec, callbacks.next32());
        break;
      case 'n': {
        const uint32_t guestAddr = callbacks.next32();
        // Stores the length before this conversion, 3 for "abc%n", as 32 bits whatever the length
        // modifier. A null address still uses up its argument.
        if (guestAddr != 0) Memory::Write32(guestAddr, static_cast<uint32_t>(out.size()));
        break;
      }
      default:
        // Takes no value argument, since its size is unknown; width and precision arguments given
        // by '*' are already consumed.
        out += format.substr(start, at - start);
        break;
    }
    count = out.size();
  }
  return out;
}
}  // namespace RuntimeHle
