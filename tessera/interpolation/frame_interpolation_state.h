// The recorded transforms of the current and previous frame and the control values they are recorded under,
// shared by recording, matching and pacing. Guarded by the renderer's GPU mutex unless a field says otherwise.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "tessera/core/matrix.h"
#include "tessera/interpolation/frame_interpolation.h"

namespace tessera::gx {
inline constexpr uint64_t kNoPreparedPair = ~uint64_t{0};
inline constexpr size_t kIndexedMatricesPoolLimit = 4096;

struct FrameTransformSnapshot {
  // All ten position/normal pairs of a matrix-indexed draw; only the slots of the entry's mask are meaningful.
  struct IndexedMatrices {
    std::array<Mat3x4, 10> position;
    std::array<Mat3x4, 10> normal;
    std::array<uint64_t, 10> hash;  // of position with the seed of the normal's hash
  };
};

struct FrameTransformEntry {
  FrameInterpolationDrawIdentity identity;  // exactKey and shapeHash mixed with the viewport
  Mat4x4 projection;
  uint64_t viewportHash;
  Mat3x4 position;  // zero for indexed draws
  Mat3x4 normal;
  uint16_t matrixMask;
  FrameTransformSnapshot::IndexedMatrices* indexed;  // owned beside the entries, null when not indexed
  Mat3x4 extrapolatedPosition;  // 2 x current - previous, once matched
  uint8_t hasExtrapolation;
};
// A frame's entries are let go of at once, whatever their number.
static_assert(std::is_trivially_destructible_v<FrameTransformEntry>);

using IndexedRecords = std::vector<std::unique_ptr<FrameTransformSnapshot::IndexedMatrices>>;

struct PendingUniformInterpolation {
  uint64_t entryIndex;
  const uint8_t* source;
  uint8_t* destination;
  uint64_t size, projectionOffset, positionOffset, normalOffset, currentMatrixIndex;
  uint32_t slot;       // 1-based
  uint32_t slotCount;  // active slots plus one
  uint8_t indexed;
};

using TransformIndexMap = std::unordered_map<uint64_t, std::vector<uint64_t>>;

struct FrameInterpolationState {
  std::vector<FrameTransformEntry> currentFrameTransforms;
  std::vector<FrameTransformEntry> previousFrameTransforms;
  // The indexed records the entries of each frame point to, in entry order.
  IndexedRecords currentIndexedRecords, previousIndexedRecords;
  TransformIndexMap currentTransformIndices, previousTransformIndices;
  TransformIndexMap currentStableTransformIndices, previousStableTransformIndices;
  IndexedRecords indexedMatricesPool;
  std::vector<PendingUniformInterpolation> pendingUniformInterpolations;
  bool frameInterpolationReplaySafe = true;
  bool previousFrameHasIndexedMatrices = false;
  uint32_t previousInterpolationFps = 0;
  uint32_t activeInterpolationSamples = 0;
  uint32_t perspectiveCandidates = 0, perspectiveMatchable = 0, perspectiveMatches = 0;
  // Off: matching, preparation and every copy run on the sealing thread (benchmarks compare the two).
  bool copyWorkersEnabled = true;

  // Rate and pacing; written on the game thread. The target is read at frame start, possibly on the frame worker.
  std::atomic<uint32_t> interpolationSampleTarget{0};
  std::atomic<bool> dropInterpolationAtSeal{false};  // exchanged by the sealing thread
  uint32_t pacingWindowFrames = 0, pacingWindowMisses = 0;
  bool hasInterpolatedFrame = false;

  // Diagnostics of the last sealed frame (plain stores by the sealing thread) and cumulative counters.
  uint32_t diagCandidates = 0, diagMatchable = 0, diagMatches = 0;
  uint8_t diagEligible = 0, diagReplaySafe = 0;
  std::atomic<uint64_t> diagFramesSealed{0}, diagFramesLowMatch{0}, diagFramesReplayUnsafe{0};
  std::atomic<uint64_t> diagSlotReductions{0}, diagLateSealDrops{0};
};

FrameInterpolationState& interpolation_state();

// min(rate / 60 - 1, 3): 120 gives 1, 180 gives 2, 240 gives 3; 0 for 0.
uint32_t max_interpolation_slots(uint32_t fps);
// XXH3-64 of the 8 bytes of `value` with `seed`.
uint64_t hash_word(uint64_t value, uint64_t seed);
uint64_t stable_transform_key(const FrameInterpolationDrawIdentity& mixedIdentity);
// A frame's indexed records return to the pool (at most 4096 kept, the rest released); both lists end empty.
void recycle_transform_snapshot(FrameInterpolationState& state, std::vector<FrameTransformEntry>& snapshot,
                                IndexedRecords& records);
}  // namespace tessera::gx
