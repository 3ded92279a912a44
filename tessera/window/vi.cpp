// The VI calls: VIConfigure stores the render mode and resizes the window's frame buffer; the window calls go to
// the window.
#include "tessera/window/vi.h"

#include "tessera/window/window.h"

namespace tessera::vi {
// The store is updated, and its lock released, before the resize is requested, because the window
// reads the new size back from the store. A null mode returns to the default size and can cause a
// resize too.
void configure(const GXRenderModeObj* mode) {
  if (render_mode_state().configure(mode)) window::request_frame_buffer_resize();
}
}  // namespace tessera::vi

// There is nothing to prepare: the mode store starts out unconfigured with usable defaults.
void VIInit() {}
void VIConfigure(const GXRenderModeObj* mode) { tessera::vi::configure(mode); }
void VIConfigurePan(uint16_t, uint16_t, uint16_t, uint16_t) {}
// The answer stays 0, which is not a PAL format, even after a PAL mode was configured.
uint32_t VIGetTvFormat() { return 0; }
void VIFlush() {}
void VISetWindowTitle(const char* title) { tessera::window::set_title(title); }
void VISetWindowFullscreen(bool fullscreen) { tessera::window::set_fullscreen(fullscreen); }
bool VIGetWindowFullscreen() { return tessera::window::get_fullscreen(); }
void VISetWindowSize(uint32_t width, uint32_t height) { tessera::window::set_window_size(width, height); }
void VISetWindowPosition(uint32_t x, uint32_t y) { tessera::window::set_window_position(x, y); }
void VICenterWindow() { tessera::window::center_window(); }
void VISetFrameBufferScale(float scale) { tessera::window::set_frame_buffer_scale(scale); }
// A numerator or denominator below 1 removes the lock; the window's return value is dropped.
void VILockAspectRatio(int32_t numerator, int32_t denominator) {
  tessera::window::lock_present_aspect_ratio(numerator, denominator);
}
void VIUnlockAspectRatio() { tessera::window::unlock_present_aspect_ratio(); }
