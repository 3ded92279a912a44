// The game's own MotionPlus processing run on the virtual remote's samples, its solver hash and the capture and
// restore of its per-channel work block. Main thread only; guest faults raise Memory::AccessViolation.
#pragma once

#include <cstdint>
#include <vector>

#include "hle/wpad/remote_state.h"

namespace TorvikWiimote {
inline constexpr uint32_t kSolverWorkBytes = 3504;

extern uint64_t g_solverHash;

// The channel's MotionPlus mode byte in the game's KPAD work; non-zero means processing is on.
uint8_t RequestedMplsMode(uint32_t channel);
// Runs the game's MotionPlus update for one sample; the sample keeps no block when the game has not set up its
// MotionPlus work or the guest stack is not there.
void ProcessMotionPlus(Sample& sample, uint32_t channel);
// Folds the sample's block into g_solverHash while a tape is recorded or replayed or online play is active.
void AccumulateSolverResult(const Sample& sample);
// The guest address of the channel's solver work block, 0 when there is none.
uint32_t OnlineSolverWork(uint32_t channel);
// The block without its patched words; empty when there is no block.
std::vector<uint8_t> CaptureOnlineSolverState(uint32_t channel);
// A non-empty state holds kSolverStateBytes; an empty one does nothing. Throws std::runtime_error when there
// is no block to restore into.
void RestoreOnlineSolverState(uint32_t channel, const std::vector<uint8_t>& state);
}  // namespace TorvikWiimote
