// The VI render mode the game configured, the logical EFB size and the VI window calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "tessera/core/gx_render_mode.h"

namespace tessera::vi {
inline constexpr uint32_t kMinEfbWidth = 640;
inline constexpr uint32_t kMinEfbHeight = 528;

// The render-mode store; `configure` reports whether the logical EFB size changed.
class RenderModeState {
 public:
  bool configure(const GXRenderModeObj* mode);
  std::pair<uint32_t, uint32_t> configured_fb_size() const;
  std::pair<uint32_t, uint32_t> visible_fb_size() const;
  float present_aspect_correction() const { return m_aspectCorrection; }

 private:
  std::pair<uint32_t, uint32_t> configured_fb_size_locked() const;

  mutable std::mutex m_mutex;
  GXRenderModeObj m_mode{};
  bool m_configured = false;
  float m_aspectCorrection = 1.0f;
};

// The pixel-aspect correction of a mode's VI size: PAL and 60 Hz formats differ.
float aspect_correction(const GXRenderModeObj& mode);

// The process-wide mode; a change of the logical size asks the window for a frame-buffer resize.
void configure(const GXRenderModeObj* mode);
std::pair<uint32_t, uint32_t> configured_fb_size();
std::pair<uint32_t, uint32_t> render_mode_size();
std::pair<uint32_t, uint32_t> visible_fb_size();
float present_aspect_correction();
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
