// The settings overlay, as far as start-up and the window events use it.
#pragma once

#include "tessera/tessera.h"

namespace settings_overlay {
// Applies the saved settings to the other subsystems; once, after the aspect surface is set.
void InitializeRuntimeSettings();
// Called with every event array after the runtime's own handling. Guest thread only.
void HandleEvents(const TesseraEvent* events);
}  // namespace settings_overlay
