// Whether the process can reach a display server for its window.
#pragma once

namespace platform {
// False when the session names no display at all (on Linux neither DISPLAY nor WAYLAND_DISPLAY is set).
bool DisplayAvailable();
}  // namespace platform
