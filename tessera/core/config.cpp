// The layer's process-wide start-up state.
#include "tessera/core/config.h"

namespace tessera {
TesseraRendererConfig g_config{};
int32_t g_sdlCustomEventsStart = 0;
bool g_initialFrame = false;
}  // namespace tessera
