// Recording of interpolation candidates: transform snapshots of the current and previous frame, their lookup
// indices by exact and stable key, the pool of indexed-matrix records and the queue of slot copies to write.
#include "tessera/interpolation/frame_interpolation.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "tessera/gx/gx_state.h"
#include "tessera/interpolation/frame_interpolation_state.h"

namespace tessera::gx {
namespace {
// Each perspective draw becomes an entry in the current snapshot, listed in two maps under an
// exact and a stable key, and may reserve uniform copies that finalize_frame_interpolation fills
// by blending with the previous frame. All functions share one static state.
// begin_frame_interpolation has to run before the first draw, since it empties the current side
// and rebuilds the previous maps.
uint64_t ViewportHash() {
  const webgpu::Viewport& v = g_gxState.logicalViewport;
  const float values[6] = {v.left, v.top, v.width, v.height, v.znear, v.zfar};
  return XXH3_64bits(values, sizeof(values));
}

uint64_t MatrixPairHash(const Mat3x4& position, const Mat3x4& normal) {
  return XXH3_64bits_withSeed(&position, sizeof(Mat3x4), XXH3_64bits(&normal, sizeof(Mat3x4)));
}

void CopyMatrixPair(FrameTransformSnapshot::IndexedMatrices& record, size_t slot) {
  record.position[slot] = g_gxState.pnMatrices[slot].pos;
  record.normal[slot] = g_gxState.pnMatrices[slot].nrm;
  record.hash[slot] = MatrixPairHash(record.position[slot], record.normal[slot]);
}

// A pooled record still holds the matrices of an earlier draw, so only the slots set in the
// entry's matrixMask may be read.
std::unique_ptr<FrameTransformSnapshot::IndexedMatrices> TakeIndexedRecord(FrameInterpolationState& state) {
  if (state.indexedMatricesPool.empty()) return std::make_unique<FrameTransformSnapshot::IndexedMatrices>();
  auto record = std::move(state.indexedMatricesPool.back());
  state.indexedMatricesPool.pop_back();
  return record;
}

// ShrinkOrEmpty leaves keys with empty lists behind, so finding the key does not yet mean a draw
// is listed under it.
bool HasList(const TransformIndexMap& map, uint64_t key) {
  const auto it = map.find(key);
  return it != map.end() && !it->second.empty();
}

// Drops every key when the map has grown 256 keys beyond `entryCount`, else keeps the keys with empty lists.
void ShrinkOrEmpty(TransformIndexMap& map, size_t entryCount) {
  // Clearing the lists instead of the map keeps their storage for the next frame. With 1000
  // entries the map may hold 1256 keys; at 1257 it is dropped whole.
  if (map.size() > entryCount + 256) {
    map.clear();
    return;
  }
  for (auto& [key, list] : map) list.clear();
}
}  // namespace

FrameInterpolationState& interpolation_state() {
  static FrameInterpolationState state;
  return state;
}

uint64_t hash_word(uint64_t value, uint64_t seed) { return XXH3_64bits_withSeed(&value, sizeof(value), seed); }

uint64_t stable_transform_key(const FrameInterpolationDrawIdentity& identity) {
  return hash_word(identity.matrixIndexHash, hash_word(identity.bindingHash, identity.shapeHash));
}

// Entries point to the records by raw pointer, so both vectors are emptied together. Records
// beyond the pool limit are freed.
void recycle_transform_snapshot(FrameInterpolationState& state, std::vector<FrameTransformEntry>& snapshot,
                                IndexedRecords& records) {
  for (auto& record : records) {
    if (state.indexedMatricesPool.size() == kIndexedMatricesPoolLimit) break;
    state.indexedMatricesPool.push_back(std::move(record));
  }
  records.clear();
  snapshot.clear();
}

std::array<gfx::Range, 3> record_interpolation_draw(const FrameInterpolationDrawIdentity& identity,
                                                    const Mat4x4& projection, uint16_t matrixMask,
                                                    const InterpolatedUniformLayout& layout) {
  FrameInterpolationState& state = interpolation_state();
  FrameTransformEntry entry{};
  entry.viewportHash = ViewportHash();
  entry.identity = identity;
  // Mixing the viewport into both hashes keeps draws with different viewports apart; the stable
  // key inherits it through shapeHash.
  entry.identity.exactKey = hash_word(entry.viewportHash, identity.exactKey);
  entry.identity.shapeHash = hash_word(entry.viewportHash, identity.shapeHash);
  entry.projection = projection;
  entry.matrixMask = matrixMask;
  if (layout.indexed) {
    state.currentIndexedRecords.push_back(TakeIndexedRecord(state));
    // The vector may reallocate as it grows, but the record stays put on the heap, so this pointer
    // holds until the record is recycled.
    entry.indexed = state.currentIndexedRecords.back().get();
    for (size_t i = 0; i < kPnMatrixCount; ++i) {
      if (matrixMask & (1u << i)) CopyMatrixPair(*entry.indexed, i);
    }
  } else {
    const PnMatrix& pair = g_gxState.pnMatrices[std::min<uint32_t>(g_gxState.currentPnMatrix, 9)];
    entry.position = pair.pos;
    entry.normal = pair.nrm;
  }

  const uint64_t index = state.currentFrameTransforms.size();
  const uint64_t exactKey = entry.identity.exactKey;
  const uint64_t stableKey = stable_transform_key(entry.identity);
  state.currentFrameTransforms.push_back(entry);
  state.currentTransformIndices[exactKey].push_back(index);
  state.currentStableTransformIndices[stableKey].push_back(index);

  ++state.perspectiveCandidates;
  const bool matchable =
      HasList(state.previousTransformIndices, exactKey) || HasList(state.previousStableTransformIndices, stableKey);
  if (matchable) ++state.perspectiveMatchable;

  std::array<gfx::Range, 3> ranges{};
  const uint32_t slots = state.activeInterpolationSamples;
  // An indexed draw without a match of its own still gets copies if the previous frame had indexed
  // matrices, because its slots may resolve through another draw with equal contents.
  if (!state.frameInterpolationReplaySafe || slots == 0 ||
      !(matchable || (layout.indexed && state.previousFrameHasIndexedMatrices))) {
    return ranges;
  }
  // Slot k blends at k / (slots + 1): with two samples the copies lie at 1/3 and 2/3, and
  // ranges[2] stays empty. The array holds three ranges, so slots must not exceed 3.
  for (uint32_t k = 1; k <= slots; ++k) {
    auto [copy, range] = gfx::map_uniform(layout.size);
    state.pendingUniformInterpolations.push_back({index, layout.data, copy.data, layout.size, layout.projectionOffset,
                                                  layout.positionOffset, layout.normalOffset, layout.currentMatrixIndex,
                                                  k, slots + 1, layout.indexed});
    ranges[k - 1] = range;
  }
  return ranges;
}

void extend_interpolation_draw(uint16_t matrixMask) {
  FrameInterpolationState& state = interpolation_state();
  if (state.currentFrameTransforms.empty() || !state.currentFrameTransforms.back().indexed) return;
  FrameTransformEntry& entry = state.currentFrameTransforms.back();
  // Slots recorded earlier keep their matrices: with mask 0b0011 recorded and 0b0110 passed in,
  // added is 0b0100 and just slot 2 is copied.
  const uint16_t added = matrixMask & ~entry.matrixMask;
  for (size_t i = 0; i < kPnMatrixCount; ++i) {
    if (added & (1u << i)) CopyMatrixPair(*entry.indexed, i);
  }
  entry.matrixMask |= added;
}

void begin_frame_interpolation() {
  FrameInterpolationState& state = interpolation_state();
  const uint32_t fps = detail::g_frameInterpolationFps;
  // After a rate change the old snapshot is dropped, so the first frame at the new rate finds
  // nothing to match. This must come before previousCount is read.
  if (fps != state.previousInterpolationFps) {
    recycle_transform_snapshot(state, state.previousFrameTransforms, state.previousIndexedRecords);
    state.previousInterpolationFps = fps;
  }
  state.activeInterpolationSamples = std::min(max_interpolation_slots(fps), state.interpolationSampleTarget.load());
  recycle_transform_snapshot(state, state.currentFrameTransforms, state.currentIndexedRecords);

  const size_t previousCount = state.previousFrameTransforms.size();
  // Retiring a frame swaps the entry vectors but not the maps, so the previous maps are rebuilt
  // here. Pushing ascending indices keeps recording order, which pairing by position depends on.
  ShrinkOrEmpty(state.previousTransformIndices, previousCount);
  ShrinkOrEmpty(state.previousStableTransformIndices, previousCount);
  for (uint64_t i = 0; i < previousCount; ++i) {
    const FrameInterpolationDrawIdentity& identity = state.previousFrameTransforms[i].identity;
    state.previousTransformIndices[identity.exactKey].push_back(i);
    state.previousStableTransformIndices[stable_transform_key(identity)].push_back(i);
  }
  ShrinkOrEmpty(state.currentTransformIndices, previousCount);
  ShrinkOrEmpty(state.currentStableTransformIndices, previousCount);

  state.pendingUniformInterpolations.clear();
  state.perspectiveCandidates = state.perspectiveMatchable = state.perspectiveMatches = 0;
  state.hasInterpolatedFrame = false;
  state.frameInterpolationReplaySafe = true;
}

void drop_pending_frame_interpolation_uniforms() { interpolation_state().pendingUniformInterpolations.clear(); }

bool frame_interpolation_replay_safe() { return interpolation_state().frameInterpolationReplaySafe; }

// Draws recorded after this still enter the snapshot, so the next frame can match them, but they
// reserve no copies until begin_frame_interpolation sets the flag again.
void mark_frame_interpolation_replay_unsafe() {
  FrameInterpolationState& state = interpolation_state();
  state.frameInterpolationReplaySafe = false;
  state.pendingUniformInterpolations.clear();
}
}  // namespace tessera::gx
