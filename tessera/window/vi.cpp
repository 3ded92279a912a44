// The VI render mode, the logical EFB size with its pixel-aspect correction, and the VI window calls.
#include "tessera/window/vi.h"

#include <algorithm>

#include "tessera/window/window.h"

namespace tessera::vi {
namespace {
// Bits 2 to 4 of the TV mode word; PAL (1) and debug PAL (4) run at 50 Hz.
bool IsPalFormat(uint32_t tvMode) {
  const uint32_t format = (tvMode >> 2) & 7;
  return format == 1 || format == 4;
}

RenderModeState& ProcessState() {
  static RenderModeState state;
  return state;
}
}  // namespace

float aspect_correction(const GXRenderModeObj& mode) {
  if (mode.viWidth == 0 || mode.viHeight == 0) return 1.0f;
  const bool pal = IsPalFormat(mode.viTVmode);
  const float activeLines = pal ? 576.0f : 486.0f;
  const float activeWidth = pal ? 702.0f : 710.85f;
  return (static_cast<float>(mode.viWidth) * activeLines) / (activeWidth * static_cast<float>(mode.viHeight));
}

bool RenderModeState::configure(const GXRenderModeObj* mode) {
  std::lock_guard lock(m_mutex);
  const auto before = configured_fb_size_locked();
  if (mode == nullptr) {
    m_configured = false;
    m_aspectCorrection = 1.0f;
  } else {
    m_mode = *mode;
    m_configured = true;
    m_aspectCorrection = aspect_correction(*mode);
  }
  return configured_fb_size_locked() != before;
}

std::pair<uint32_t, uint32_t> RenderModeState::configured_fb_size_locked() const {
  if (!m_configured) return {kMinEfbWidth, kMinEfbHeight};
  return {std::max<uint32_t>(m_mode.fbWidth, kMinEfbWidth), std::max<uint32_t>(m_mode.efbHeight, kMinEfbHeight)};
}

std::pair<uint32_t, uint32_t> RenderModeState::configured_fb_size() const {
  std::lock_guard lock(m_mutex);
  return configured_fb_size_locked();
}

std::pair<uint32_t, uint32_t> RenderModeState::visible_fb_size() const {
  std::lock_guard lock(m_mutex);
  if (!m_configured) return {kMinEfbWidth, kMinEfbHeight};
  return {m_mode.fbWidth, m_mode.efbHeight};
}

void configure(const GXRenderModeObj* mode) {
  if (ProcessState().configure(mode)) window::request_frame_buffer_resize();
}
std::pair<uint32_t, uint32_t> configured_fb_size() { return ProcessState().configured_fb_size(); }
std::pair<uint32_t, uint32_t> render_mode_size() { return configured_fb_size(); }
std::pair<uint32_t, uint32_t> visible_fb_size() { return ProcessState().visible_fb_size(); }
float present_aspect_correction() { return ProcessState().present_aspect_correction(); }
}  // namespace tessera::vi

void VIInit() {}
void VIConfigure(const GXRenderModeObj* mode) { tessera::vi::configure(mode); }
void VIConfigurePan(uint16_t, uint16_t, uint16_t, uint16_t) {}
uint32_t VIGetTvFormat() { return 0; }
void VIFlush() {}
void VISetWindowTitle(const char* title) { tessera::window::set_title(title); }
void VISetWindowFullscreen(bool fullscreen) { tessera::window::set_fullscreen(fullscreen); }
bool VIGetWindowFullscreen() { return tessera::window::get_fullscreen(); }
void VISetWindowSize(uint32_t width, uint32_t height) { tessera::window::set_window_size(width, height); }
void VISetWindowPosition(uint32_t x, uint32_t y) { tessera::window::set_window_position(x, y); }
void VICenterWindow() { tessera::window::center_window(); }
void VISetFrameBufferScale(float scale) { tessera::window::set_frame_buffer_scale(scale); }
void VILockAspectRatio(int32_t numerator, int32_t denominator) {
  tessera::window::lock_present_aspect_ratio(numerator, denominator);
}
void VIUnlockAspectRatio() { tessera::window::unlock_present_aspect_ratio(); }
