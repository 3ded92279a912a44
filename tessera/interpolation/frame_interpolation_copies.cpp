// Slot copies: a draw's pairs prepared once for all its copies; each copy writes the draw's block around the blended
// projection and matrices, so every byte of the copy is written once.
#include "tessera/interpolation/frame_interpolation_copies.h"

#include <immintrin.h>

#include <cstring>
#include <utility>
#include <vector>

#include "tessera/interpolation/transform_blend.h"

namespace tessera::gx {
namespace {
constexpr size_t kPairSlots = 10;
constexpr size_t kMaxBlendedRanges = 1 + 2 * kPairSlots;

// The pairs of one draw, prepared from the first of its copies; one per thread, kept for its storage.
struct DrawBlend {
  uint64_t previousEntry = kUnmatched;
  bool indexedReady = false;  // every matrix slot of an indexed draw has valid pairs
  bool hasPair = false;       // a non-indexed draw's position and normal pair
  // Per slot: the normal matrices are the position matrices in both frames, so the position pair serves for both.
  uint16_t normalIsPosition = 0;
  std::array<PreparedAffinePair, 2 * kPairSlots> pairs;  // position then normal, per slot (slot 0 when not indexed)
};

// The parts of a matrix with the bytes they were taken from; a zero matrix does not decompose, so zeroed storage
// holds true parts too.
struct KeptParts {
  Mat3x4 matrix;
  AffineParts parts;
};

struct EntryParts {
  KeptParts position, normal;
};

// Per entry of the current and of the previous frame; each current entry is written only by the run of its copies.
struct PartsStore {
  std::vector<EntryParts> current, previous;
};

PartsStore& Parts() {
  static PartsStore store;
  return store;
}

bool SameBytes(const Mat3x4& a, const Mat3x4& b) { return std::memcmp(&a, &b, sizeof(Mat3x4)) == 0; }

// The parts of `m`: the kept ones when they were taken from the same bytes, else decomposed now.
AffineParts PartsOf(const Mat3x4& m, const KeptParts* kept) {
  return kept != nullptr && SameBytes(kept->matrix, m) ? kept->parts : affine_parts(m);
}

// The pair from `previous` to `current`; the current matrix's parts are kept in `keep` for the next frame.
PreparedAffinePair KeptPair(const Mat3x4& previous, const KeptParts* previousKept, const Mat3x4& current,
                            KeptParts& keep) {
  if (SameBytes(previous, current)) return prepare_affine_pair(previous, current);
  const AffineParts currentParts = PartsOf(current, &keep);
  keep = {current, currentParts};
  return prepare_affine_pair(previous, PartsOf(previous, previousKept), current, currentParts);
}

bool NormalIsPosition(const Mat3x4& previousPosition, const Mat3x4& previousNormal, const Mat3x4& currentPosition,
                      const Mat3x4& currentNormal) {
  return SameBytes(previousPosition, previousNormal) && SameBytes(currentPosition, currentNormal);
}

void PrepareIndexed(const FrameMatches& matches, const FrameTransformEntry& entry, uint64_t e, DrawBlend& blend) {
  const int32_t o = matches.paletteDrawIndex[e];
  if (o < 0) return;
  blend.previousEntry = matches.resolvedProjectionEntry[o];
  for (size_t i = 0; i < kPairSlots; ++i) {
    if (!(entry.matrixMask & (1u << i))) continue;
    const ResolvedSlot& slot = matches.resolvedSlots[o][i];
    if (slot.previousPosition == nullptr) return;
    blend.pairs[2 * i] = prepare_indexed_pair(*slot.previousPosition, entry.indexed->position[i]);
    if (!blend.pairs[2 * i].valid) return;
    if (NormalIsPosition(*slot.previousPosition, *slot.previousNormal, entry.indexed->position[i],
                         entry.indexed->normal[i])) {
      blend.normalIsPosition |= static_cast<uint16_t>(1u << i);
      continue;
    }
    blend.pairs[2 * i + 1] = prepare_indexed_pair(*slot.previousNormal, entry.indexed->normal[i]);
    if (!blend.pairs[2 * i + 1].valid) return;
  }
  blend.indexedReady = true;
}

void Prepare(const FrameInterpolationState& state, const FrameMatches& matches, const PendingUniformInterpolation& q,
             DrawBlend& blend) {
  const auto& current = state.currentFrameTransforms;
  const auto& previous = state.previousFrameTransforms;
  if (q.entryIndex >= current.size()) return;
  const FrameTransformEntry& entry = current[q.entryIndex];
  if (q.indexed) {
    if (entry.indexed) PrepareIndexed(matches, entry, q.entryIndex, blend);
    return;
  }
  const uint64_t p = matches.currentToPrevious[q.entryIndex];
  if (p >= previous.size()) return;
  blend.previousEntry = p;
  PartsStore& store = Parts();
  const EntryParts* kept = p < store.previous.size() ? &store.previous[p] : nullptr;
  thread_local EntryParts unkept{};
  EntryParts& keep = q.entryIndex < store.current.size() ? store.current[q.entryIndex] : unkept;
  blend.pairs[0] = KeptPair(previous[p].position, kept ? &kept->position : nullptr, entry.position, keep.position);
  blend.hasPair = true;
  if (NormalIsPosition(previous[p].position, previous[p].normal, entry.position, entry.normal)) {
    blend.normalIsPosition = 1;
    return;
  }
  blend.pairs[1] = KeptPair(previous[p].normal, kept ? &kept->normal : nullptr, entry.normal, keep.normal);
}

// Copies bypassing the caches where both ends allow: the copies are read only by the GPU, long after, and a cached
// write would first read each line in. Whole 16-byte units to a 16-byte aligned destination, 32 at a time once
// aligned to 32; anything else as usual.
void StreamBytes(uint8_t* destination, const void* source, uint64_t size) {
  if (reinterpret_cast<uintptr_t>(destination) % 16 != 0 || size % 16 != 0) {
    std::memcpy(destination, source, size);
    return;
  }
  const auto* from = static_cast<const uint8_t*>(source);
  uint64_t i = 0;
  if (reinterpret_cast<uintptr_t>(destination) % 32 != 0 && size != 0) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(destination), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    i = 16;
  }
  for (; i + 32 <= size; i += 32) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(destination + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
  }
  if (i < size) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(destination + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
}

struct BlendedRange {
  uint64_t offset;
  uint64_t size;
  const void* bytes;
};

// The blended values of one copy and where they go, in the order they are applied.
class CopyBlend {
 public:
  explicit CopyBlend(uint64_t blockSize) : blockSize_(blockSize) {}

  // A range that does not lie inside the block is left out: written, it would land in the next reservation.
  void Add(uint64_t offset, const void* bytes, uint64_t size) {
    if (offset > blockSize_ || blockSize_ - offset < size) return;
    ranges_[count_++] = {offset, size, bytes};
  }

  // The block with the blended ranges laid over it.
  void Write(uint8_t* destination, const uint8_t* source) const {
    std::array<const BlendedRange*, kMaxBlendedRanges> sorted;
    for (size_t i = 0; i < count_; ++i) {
      size_t j = i;
      for (; j > 0 && sorted[j - 1]->offset > ranges_[i].offset; --j) sorted[j] = sorted[j - 1];
      sorted[j] = &ranges_[i];
    }
    for (size_t i = 1; i < count_; ++i) {
      if (sorted[i]->offset < sorted[i - 1]->offset + sorted[i - 1]->size) return WriteOverlapping(destination, source);
    }
    uint64_t cursor = 0;
    for (size_t i = 0; i < count_; ++i) {
      StreamBytes(destination + cursor, source + cursor, sorted[i]->offset - cursor);
      StreamBytes(destination + sorted[i]->offset, sorted[i]->bytes, sorted[i]->size);
      cursor = sorted[i]->offset + sorted[i]->size;
    }
    StreamBytes(destination + cursor, source + cursor, blockSize_ - cursor);
  }

 private:
  // Later ranges win where ranges overlap.
  void WriteOverlapping(uint8_t* destination, const uint8_t* source) const {
    std::memcpy(destination, source, blockSize_);
    for (size_t i = 0; i < count_; ++i) std::memcpy(destination + ranges_[i].offset, ranges_[i].bytes, ranges_[i].size);
  }

  uint64_t blockSize_;
  std::array<BlendedRange, kMaxBlendedRanges> ranges_;
  size_t count_ = 0;
};

// Element-wise a + (b - a) t, eight at a time; an element that is not finite on either side keeps the current one.
Mat4x4 BlendProjection(const Mat4x4& previous, const Mat4x4& current, float t) {
  const __m256 factor = _mm256_set1_ps(t);
  const __m256i exponent = _mm256_set1_epi32(0x7F800000);
  const auto nonFinite = [&](__m256 v) {
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(v), exponent), exponent));
  };
  Mat4x4 projection;
  for (int half = 0; half < 2; ++half) {
    const __m256 a = _mm256_loadu_ps(&previous.m[2 * half][0]);
    const __m256 b = _mm256_loadu_ps(&current.m[2 * half][0]);
    const __m256 blended = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), factor));
    const __m256 keepCurrent = _mm256_or_ps(nonFinite(a), nonFinite(b));
    _mm256_storeu_ps(&projection.m[2 * half][0], _mm256_blendv_ps(blended, b, keepCurrent));
  }
  return projection;
}

void WriteCopy(const FrameInterpolationState& state, const DrawBlend& blend, const PendingUniformInterpolation& q) {
  const auto& current = state.currentFrameTransforms;
  const auto& previous = state.previousFrameTransforms;
  CopyBlend copy(q.size);
  Mat4x4 projection;
  std::array<Mat3x4, 2 * kPairSlots> matrices;
  const bool blends = q.entryIndex < current.size() && !(q.indexed && !blend.indexedReady) &&
                      blend.previousEntry < previous.size();
  if (blends) {
    const FrameTransformEntry& entry = current[q.entryIndex];
    const float t = static_cast<float>(q.slot) / static_cast<float>(q.slotCount);
    projection = BlendProjection(previous[blend.previousEntry].projection, entry.projection, t);
    copy.Add(q.projectionOffset, &projection, sizeof(projection));
    const bool indexed = q.indexed && entry.indexed;
    const uint16_t slots = indexed ? entry.matrixMask : (!q.indexed && blend.hasPair ? 1 : 0);
    for (uint32_t rest = slots & ((1u << kPairSlots) - 1); rest != 0; rest &= rest - 1) {
      const auto i = static_cast<size_t>(__builtin_ctz(rest));
      const uint64_t element = indexed ? i : q.currentMatrixIndex;
      evaluate_affine_pair(blend.pairs[2 * i], t, matrices[2 * i]);
      if (blend.normalIsPosition & (1u << i)) {
        matrices[2 * i + 1] = matrices[2 * i];
      } else {
        evaluate_affine_pair(blend.pairs[2 * i + 1], t, matrices[2 * i + 1]);
      }
      copy.Add(q.positionOffset + sizeof(Mat3x4) * element, &matrices[2 * i], sizeof(Mat3x4));
      copy.Add(q.normalOffset + sizeof(Mat3x4) * element, &matrices[2 * i + 1], sizeof(Mat3x4));
    }
  }
  copy.Write(q.destination, q.source);
}
}  // namespace

void begin_copy_runs(uint64_t entries) {
  PartsStore& store = Parts();
  std::swap(store.current, store.previous);
  store.current.resize(entries);
}

void write_copy_run(const FrameInterpolationState& state, const FrameMatches& matches, const CopyRun& run) {
  const auto& pending = state.pendingUniformInterpolations;
  thread_local DrawBlend blend;
  blend.previousEntry = kUnmatched;
  blend.indexedReady = blend.hasPair = false;
  blend.normalIsPosition = 0;
  Prepare(state, matches, pending[run.first], blend);
  for (uint64_t j = run.first; j < run.first + run.count; ++j) WriteCopy(state, blend, pending[j]);
  // Streamed stores are ordered before whatever the thread does next, such as reporting the run done.
  _mm_sfence();
}
}  // namespace tessera::gx
