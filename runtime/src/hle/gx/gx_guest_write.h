// The guest-write hooks the GX bridge gives the renderer.
#pragma once

namespace GxGuestWrite {
// Once, right after the frame-wait callback is installed: resolves the host views of MEM1 and MEM2 and gives the
// renderer the generation and notify hooks, or says once that write tracking is off when a view is missing.
void InstallTesseraHooks();
}  // namespace GxGuestWrite
