// The settings overlay, as far as start-up uses it.
#pragma once

namespace settings_overlay {
// Applies the saved settings to the other subsystems; once, after the aspect surface is set.
void InitializeRuntimeSettings();
}  // namespace settings_overlay
