// The settings overlay, as far as start-up, the window events and the VI present path use it.
#pragma once

#include "tessera/tessera.h"

namespace settings_overlay {
// Applies the saved settings to the other subsystems; once, after the aspect surface is set.
void InitializeRuntimeSettings();
// Called with every event array after the runtime's own handling. Guest thread only.
void HandleEvents(const TesseraEvent* events);
// Draws the overlay, the startup screen and the status overlays into the open frame. Guest thread only.
void Draw();
// Whether the startup screen is still shown.
bool StartupScreenVisible();
// Counts one presented frame.
void AdvancePresentedFrame();
}  // namespace settings_overlay
