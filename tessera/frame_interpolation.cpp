// Stand-in frame-interpolation controls: the target rate and its slot count, nothing interpolated.
#include "tessera/frame_interpolation.h"

#include <algorithm>

namespace tessera::gx {
namespace detail {
uint32_t g_frameInterpolationFps = 0;
}

namespace {
uint32_t g_activeSlots = 0;
}

uint32_t set_frame_interpolation_fps(uint32_t fps) {
  if (fps != 120 && fps != 180 && fps != 240) fps = 0;
  detail::g_frameInterpolationFps = fps;
  g_activeSlots = fps == 0 ? 0 : std::min<uint32_t>(fps / 60 - 1, 3);
  return g_activeSlots;
}

void report_producer_paced(bool) {
  if (detail::g_frameInterpolationFps == 0) g_activeSlots = 0;
}

void get_frame_interpolation_diagnostics(TesseraFrameInterpolationDiagnostics& out) {
  out = TesseraFrameInterpolationDiagnostics{};
  out.targetFps = detail::g_frameInterpolationFps;
  out.activeSlots = g_activeSlots;
}
}  // namespace tessera::gx
