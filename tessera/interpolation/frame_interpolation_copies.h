// The slot copies of one recorded draw: its transform pairs prepared once from the frame's matches, then each copy
// composed from the draw's uniform block and the blended projection and matrices.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tessera/core/matrix.h"
#include "tessera/interpolation/frame_interpolation_state.h"

namespace tessera::gx {
inline constexpr uint64_t kUnmatched = ~uint64_t{0};

// The previous matrices one matrix slot of a palette draw blends from; null when the slot resolved none.
struct ResolvedSlot {
  const Mat3x4* previousPosition = nullptr;
  const Mat3x4* previousNormal = nullptr;
};

// What matching and palette resolution decided for the frame; only read while copies are written.
struct FrameMatches {
  std::vector<uint64_t> currentToPrevious;  // per current entry, kUnmatched when none
  std::vector<int32_t> paletteDrawIndex;    // per current entry: its ordinal among the palette draws, or -1
  std::vector<std::array<ResolvedSlot, 10>> resolvedSlots;  // per palette draw
  std::vector<uint64_t> resolvedProjectionEntry;            // per palette draw, kNoPreparedPair when unset
};

// Consecutive pending copies of one draw, in the frame's pending list.
struct CopyRun {
  uint64_t entry;
  uint64_t first;
  uint64_t count;
};

// Before a frame's first run, for a frame of `entries` current entries: the matrix parts kept from this frame's
// runs become the previous frame's, which the next frame's runs reuse where the previous matrix is byte for byte
// the one they were taken from.
void begin_copy_runs(uint64_t entries);

// Writes every copy of the run; copies of different runs touch disjoint bytes, so runs may go to any thread.
void write_copy_run(const FrameInterpolationState& state, const FrameMatches& matches, const CopyRun& run);
}  // namespace tessera::gx
