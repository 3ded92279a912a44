// The names under which native gamepad inputs are written into Config.toml, the GameCube buttons they serve, the
// text form of one button's binding and the configured texts applied to the ports whose controller changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ControllerNames {
struct NativeButtonItem {
  const char* name;
  const char* label;
  uint32_t code;
};

struct GameCubeButtonItem {
  const char* key;
  const char* label;
  uint16_t button;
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
extern const std::array<GameCubeButtonItem, 12> kGameCubeButtons;

// The item named by the text before the first "@", spaces and tabs trimmed; null when none (case-sensitive).
const NativeButtonItem* FindNativeButton(std::string_view text);
// The item whose (normalised) code equals the code's; null when none.
const NativeButtonItem* FindNativeCode(uint32_t code);
}  // namespace ControllerNames

namespace settings_overlay {
// "left_trigger@30", "east", "disabled"; "unmapped" for a code no item names.
std::string NativeBindingConfig(uint32_t code);
// The item's code, with the part's "@threshold" (1 to 100, all digits) for an axis item.
uint32_t ConfiguredNativeButton(const ControllerNames::NativeButtonItem& item, std::string_view part);
// The configuration text of a row: the primary, and ",secondary" when the secondary is not kNoInput.
std::string BindingText(uint32_t primary, uint32_t secondary);

// The controller index whose configured mapping each port got last; the minimum i32 forces a re-apply.
extern std::array<int32_t, 4> g_configuredControllerIndices;
void ResetConfiguredControllerIndices();
// Applies the [controller] button texts to every port whose controller index changed since the last call.
void ApplyConfiguredMappings();
}  // namespace settings_overlay
