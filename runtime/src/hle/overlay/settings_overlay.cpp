// Stand-in until the settings overlay lands: no saved overlay settings are applied yet, and it takes no events.
#include "hle/overlay/settings_overlay.h"

namespace settings_overlay {
void InitializeRuntimeSettings() {}

void HandleEvents(const TesseraEvent*) {}
}  // namespace settings_overlay
