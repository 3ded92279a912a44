// The guest-write hooks the GX bridge gives the renderer.
#pragma once

namespace GxGuestWrite {
// Once, right after the frame-wait callback is installed.
void InstallTesseraHooks();
}  // namespace GxGuestWrite
