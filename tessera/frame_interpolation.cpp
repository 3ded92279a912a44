// Stand-in frame-interpolation controls: the target rate, its slot count and the frame's replay safety; no frame
// records interpolation data yet, so none has in-between slots.
#include "tessera/frame_interpolation.h"

#include <algorithm>

namespace tessera::gx {
namespace detail {
uint32_t g_frameInterpolationFps = 0;
}

namespace {
uint32_t g_activeSlots = 0;
// Once cleared within a frame, this stays false until begin_frame_interpolation sets it again.
bool g_replaySafe = true;
}

uint32_t set_frame_interpolation_fps(uint32_t fps) {
  if (fps != 120 && fps != 180 && fps != 240) fps = 0;
  detail::g_frameInterpolationFps = fps;
  // The count is the extra frames per 60 Hz frame: 120 gives 1, 180 gives 2 and 240 gives 3. The
  // cap of 3 matches the three ranges record_interpolation_draw returns.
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

// Independent of g_activeSlots: at 240 fps the diagnostics report 3 active slots while this still
// returns 0.
uint32_t interpolated_frame_count() { return 0; }
void begin_frame_interpolation() { g_replaySafe = true; }
void finalize_frame_interpolation() {}
void drop_pending_frame_interpolation_uniforms() {}
bool frame_interpolation_replay_safe() { return g_replaySafe; }
void extend_interpolation_draw(uint16_t) {}
void mark_frame_interpolation_replay_unsafe() { g_replaySafe = false; }
std::array<gfx::Range, 3> record_interpolation_draw(const FrameInterpolationDrawIdentity&, const Mat4x4&, uint16_t,
                                                    const InterpolatedUniformLayout&) {
  // The array is value-initialised, so each of the three ranges has its default value.
  return {};
}
}  // namespace tessera::gx
