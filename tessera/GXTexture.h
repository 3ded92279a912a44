// GX texture bookkeeping the swapchain resize calls (stand-in until copy-texture tracking lands).
#pragma once

namespace tessera::gx {
// Forgets display copies that refer to replaced render targets.
void clear_display_copy_cache();
}  // namespace tessera::gx
