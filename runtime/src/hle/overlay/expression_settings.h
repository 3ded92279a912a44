// The expressions section of the GameCube port page: one expression field per pad control, and the import of
// the emulator's pad configuration into the edited port. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hle/pad/input_bindings.h"

namespace settings_overlay {
struct ExpressionEditor {
  std::array<std::string, InputBindings::kControlCount> buffers;
  std::array<std::string, InputBindings::kControlCount> errors;
  std::string importStatus;
  int32_t loadedPort = -1;
  bool reloadBuffers = true;  // reload the buffers from the bindings on the next frame
};
// The section's state; the buffers survive closing the menu.
ExpressionEditor& Expressions();

// Draws the section for g_controllerPort.
void DrawExpressionSettings();
}  // namespace settings_overlay
