// The VI render mode, its logical EFB size and its pixel-aspect correction.
#include "tessera/window/render_mode.h"

#include <algorithm>

namespace tessera::vi {
namespace {
// Bits 2 to 4 of the TV mode word; PAL (1) and debug PAL (4) run at 50 Hz.
bool IsPalFormat(uint32_t tvMode) {
  // The format sits above two low bits, so a word of 4 gives 1 and a word of 16 gives 4, both 50
  // Hz, while 0 to 3 give 0 and take the 60 Hz figures.
  const uint32_t format = (tvMode >> 2) & 7;
  return format == 1 || format == 4;
}
}  // namespace

// The VI size is measured against a full active picture: 702 by 576 in PAL gives exactly 1, while
// 640 by 480 at 60 Hz gives 640 * 486 / (710.85 * 480), about 0.91.
float aspect_correction(const GXRenderModeObj& mode) {
  // A zero height would divide by zero and a zero width would flatten the picture; 1 leaves it
  // uncorrected.
  if (mode.viWidth == 0 || mode.viHeight == 0) return 1.0f;
  const bool pal = IsPalFormat(mode.viTVmode);
  const float activeLines = pal ? 576.0f : 486.0f;
  const float activeWidth = pal ? 702.0f : 710.85f;
  return (static_cast<float>(mode.viWidth) * activeLines) / (activeWidth * static_cast<float>(mode.viHeight));
}

bool RenderModeState::configure(const GXRenderModeObj* mode) {
  std::lock_guard lock(m_mutex);
  // Both sizes are compared after clamping and under one lock: going from no mode to 640 by 480
  // reads 640 by 528 both times, so no change is reported.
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

// The caller must hold m_mutex. It is not recursive, so locking here would deadlock configure.
std::pair<uint32_t, uint32_t> RenderModeState::configured_fb_size_locked() const {
  if (!m_configured) return {kMinEfbWidth, kMinEfbHeight};
  return {std::max<uint32_t>(m_mode.fbWidth, kMinEfbWidth), std::max<uint32_t>(m_mode.efbHeight, kMinEfbHeight)};
}

std::pair<uint32_t, uint32_t> RenderModeState::configured_fb_size() const {
  std::lock_guard lock(m_mutex);
  return configured_fb_size_locked();
}

// Unlike the configured size this one is not raised to the minimum: a 640 by 480 mode gives 480
// lines here and 528 there.
std::pair<uint32_t, uint32_t> RenderModeState::visible_fb_size() const {
  std::lock_guard lock(m_mutex);
  if (!m_configured) return {kMinEfbWidth, kMinEfbHeight};
  return {m_mode.fbWidth, m_mode.efbHeight};
}

RenderModeState& render_mode_state() {
  static RenderModeState state;
  return state;
}
std::pair<uint32_t, uint32_t> configured_fb_size() { return render_mode_state().configured_fb_size(); }
std::pair<uint32_t, uint32_t> render_mode_size() { return configured_fb_size(); }
std::pair<uint32_t, uint32_t> visible_fb_size() { return render_mode_state().visible_fb_size(); }
float present_aspect_correction() { return render_mode_state().present_aspect_correction(); }
}  // namespace tessera::vi
