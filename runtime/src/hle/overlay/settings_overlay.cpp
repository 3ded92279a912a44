// Stand-in until the settings overlay lands: no saved overlay settings are applied yet, it takes no events,
// nothing is drawn, and there is no startup screen.
#include "hle/overlay/settings_overlay.h"

namespace settings_overlay {
void InitializeRuntimeSettings() {}

void HandleEvents(const TesseraEvent*) {}

void Draw() {}
bool StartupScreenVisible() { return false; }
void AdvancePresentedFrame() {}
}  // namespace settings_overlay
