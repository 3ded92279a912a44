// The VI render mode the game configured: the logical EFB size and the pixel-aspect correction of the picture.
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

// The process-wide mode: VIConfigure stores into it, the window sizes its frame buffer from it.
RenderModeState& render_mode_state();
std::pair<uint32_t, uint32_t> configured_fb_size();
std::pair<uint32_t, uint32_t> render_mode_size();
std::pair<uint32_t, uint32_t> visible_fb_size();
float present_aspect_correction();
}  // namespace tessera::vi
