// The names under which native gamepad inputs are written into Config.toml and read from binding expressions:
// an SDL gamepad button number, an axis half with its threshold, or no input.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ControllerNames {
struct NativeButtonItem {
  const char* name;
  const char* label;
  uint32_t code;
};

inline constexpr uint32_t kNoInput = 0xFFFFFFFF;  // an empty secondary mapping
inline constexpr uint32_t kCleared = 0xFFFFFFFE;  // cleared by the user
inline constexpr uint32_t kDefaultThreshold = 50;

// 65536 + threshold x 256 + axis (+128 for the negative half).
constexpr uint32_t AxisCode(uint32_t axis, bool negative, uint32_t threshold = kDefaultThreshold) {
  return 0x10000u + threshold * 256u + axis + (negative ? 128u : 0u);
}
constexpr bool IsAxisCode(uint32_t code) { return (code >> 16) == 1; }
// An axis code without its threshold byte; other codes unchanged.
constexpr uint32_t Normalised(uint32_t code) { return IsAxisCode(code) ? (code & ~0xFF00u) : code; }

extern const std::array<NativeButtonItem, 38> kNativeButtons;

// The item named by the text before the first "@", spaces and tabs trimmed; null when none (case-sensitive).
const NativeButtonItem* FindNativeButton(std::string_view text);
// The item whose (normalised) code equals the code's; null when none.
const NativeButtonItem* FindNativeCode(uint32_t code);
}  // namespace ControllerNames
