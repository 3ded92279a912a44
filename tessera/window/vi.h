// The VI calls: the render mode the game configures, and the host's window calls under VI names.
#pragma once

#include <cstdint>

#include "tessera/window/render_mode.h"

namespace tessera::vi {
// Stores the mode; a change of the logical EFB size asks the window for a frame-buffer resize.
void configure(const GXRenderModeObj* mode);
}  // namespace tessera::vi

void VIInit();
void VIConfigure(const GXRenderModeObj* mode);
void VIConfigurePan(uint16_t xOrigin, uint16_t yOrigin, uint16_t width, uint16_t height);
uint32_t VIGetTvFormat();
void VIFlush();
void VISetWindowTitle(const char* title);
void VISetWindowFullscreen(bool fullscreen);
bool VIGetWindowFullscreen();
void VISetWindowSize(uint32_t width, uint32_t height);
void VISetWindowPosition(uint32_t x, uint32_t y);
void VICenterWindow();
void VISetFrameBufferScale(float scale);
void VILockAspectRatio(int32_t numerator, int32_t denominator);
void VIUnlockAspectRatio();
