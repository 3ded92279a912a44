// The GameCube buttons the native gamepad inputs serve, the text form of one button's binding and the configured
// texts applied to the ports whose controller changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "hle/pad/native_buttons.h"

namespace ControllerNames {
struct GameCubeButtonItem {
  const char* key;
  const char* label;
  uint16_t button;
};

extern const std::array<GameCubeButtonItem, 12> kGameCubeButtons;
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
