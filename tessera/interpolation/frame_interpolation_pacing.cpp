// The interpolation rate, the slot target adapted every 60 presented frames to how often the game overran its
// retrace budget, the late-seal decision and the diagnostics record.
#include <algorithm>

#include "tessera/core/logging.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/interpolation/frame_interpolation_state.h"

namespace tessera::gx {
namespace detail {
// Turns a requested output rate into a number of interpolation slots and adapts that number to the
// pacing reports. Setting a rate stores it here, puts the slot target at that rate's maximum and
// starts a fresh pacing window. Each pacing report then updates the drop flag at once, while the
// target moves by at most one slot when a window of 60 reports closes. The remaining functions
// only read the shared state.
uint32_t g_frameInterpolationFps = 0;
}

namespace {
constexpr Module Log{"tessera::gx::interp"};
constexpr uint32_t kPacingWindowFrames = 60;

void ClearPacing(FrameInterpolationState& state) {
  state.dropInterpolationAtSeal = false;
  state.pacingWindowFrames = 0;
  state.pacingWindowMisses = 0;
}
}  // namespace

uint32_t max_interpolation_slots(uint32_t fps) { return fps == 0 ? 0 : std::min(fps / 60 - 1, uint32_t{3}); }

uint32_t set_frame_interpolation_fps(uint32_t fps) {
  FrameInterpolationState& state = interpolation_state();
  // Other rates switch interpolation off: 60 or 144 is stored as 0, which gives 0 slots.
  const uint32_t rate = fps == 120 || fps == 180 || fps == 240 ? fps : 0;
  detail::g_frameInterpolationFps = rate;
  state.interpolationSampleTarget = max_interpolation_slots(rate);
  ClearPacing(state);
  // Only the cumulative counters restart; the values describing the last sealed frame stay until
  // they are next written.
  state.diagFramesSealed = 0;
  state.diagFramesLowMatch = 0;
  state.diagFramesReplayUnsafe = 0;
  state.diagSlotReductions = 0;
  state.diagLateSealDrops = 0;
  return state.interpolationSampleTarget.load();
}

void report_producer_paced(bool paced) {
  FrameInterpolationState& state = interpolation_state();
  const uint32_t maxSlots = max_interpolation_slots(detail::g_frameInterpolationFps);
  if (maxSlots == 0) {
    ClearPacing(state);
    state.interpolationSampleTarget = 0;
    return;
  }
  // Follows the latest report alone, whatever the window's tally says.
  state.dropInterpolationAtSeal = !paced;
  const uint32_t frames = state.pacingWindowFrames + 1;
  const uint32_t misses = state.pacingWindowMisses + (paced ? 0 : 1);
  if (frames < kPacingWindowFrames) {
    state.pacingWindowFrames = frames;
    state.pacingWindowMisses = misses;
    return;
  }
  const uint32_t current = std::min(state.interpolationSampleTarget.load(), maxSlots);
  // With 60 frames, 45 or more misses take a slot away and 15 or fewer give one back. The gap from
  // 16 to 44 holds the target, so it doesn't flip between two values on a middling load.
  if (misses * 100 >= frames * 75) {
    // At a target of 0 there is nothing left to take. Above it, `current` is at least 1 because
    // `maxSlots` is too, so the subtraction can't wrap.
    if (state.interpolationSampleTarget != 0) {
      ++state.diagSlotReductions;
      state.interpolationSampleTarget = current - 1;
      Log.info("interpolation slots reduced to {}: {}/{} frames overran their retrace budget",
               state.interpolationSampleTarget.load(), misses, frames);
    }
  } else if (misses * 100 <= frames * 25 && state.interpolationSampleTarget < maxSlots) {
    state.interpolationSampleTarget = current + 1;
    Log.info("interpolation slots restored to {}: {}/{} frames overran their retrace budget",
             state.interpolationSampleTarget.load(), misses, frames);
  } else {
    // Writes back the clamped value, so a target above the rate's maximum does not outlast the
    // window.
    state.interpolationSampleTarget = current;
  }
  state.pacingWindowFrames = 0;
  state.pacingWindowMisses = 0;
}

uint32_t interpolated_frame_count() {
  const FrameInterpolationState& state = interpolation_state();
  return state.hasInterpolatedFrame ? state.activeInterpolationSamples : 0;
}

bool has_interpolated_frame() { return interpolation_state().hasInterpolatedFrame; }

void get_frame_interpolation_diagnostics(TesseraFrameInterpolationDiagnostics& out) {
  const FrameInterpolationState& state = interpolation_state();
  const uint32_t rate = detail::g_frameInterpolationFps;
  out.targetFps = rate;
  // The target pacing aims for, capped by the rate; `activeSlots` is reported separately and can
  // differ from it.
  out.slotTarget = rate == 0 ? 0 : std::min(max_interpolation_slots(rate), state.interpolationSampleTarget.load());
  out.activeSlots = state.activeInterpolationSamples;
  out.candidates = state.diagCandidates;
  out.matchable = state.diagMatchable;
  out.matches = state.diagMatches;
  out.eligible = state.diagEligible;
  out.replaySafe = state.diagReplaySafe;
  out.framesSealed = state.diagFramesSealed;
  out.framesLowMatch = state.diagFramesLowMatch;
  out.framesReplayUnsafe = state.diagFramesReplayUnsafe;
  out.slotReductions = state.diagSlotReductions;
  out.lateSealDrops = state.diagLateSealDrops;
}
}  // namespace tessera::gx
