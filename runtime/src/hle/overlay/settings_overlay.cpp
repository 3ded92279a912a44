// Stand-in until the settings overlay lands: no saved overlay settings are applied yet.
#include "hle/overlay/settings_overlay.h"

namespace settings_overlay {
void InitializeRuntimeSettings() {}
}  // namespace settings_overlay
