// The settings overlay, as start-up, the window events, the VI present path and the exit use it.
#pragma once

#include <cstdint>

#include "tessera/core/tessera.h"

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
// The strap screen took its input: the start-up screen may go 60 frames later. Only the first call acts.
void NotifyStrapInputAccepted();
// Lights off and motors stopped on every port, with a 120 ms pause when a light was on.
void ReleaseControllers();
}  // namespace settings_overlay

// The game's strap-screen input check: always accepted.
extern "C" int32_t StrapScene__CheckInput_Skip();
