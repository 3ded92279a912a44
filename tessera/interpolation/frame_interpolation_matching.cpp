// The end of an interpolated frame: each draw matched to at most one draw of the previous frame (exact keys,
// then stable keys), the blended slot copies of its uniform block written, the diagnostics published and the
// frame retired into the previous snapshot.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/interpolation/frame_interpolation_copies.h"
#include "tessera/interpolation/frame_interpolation_state.h"
#include "tessera/interpolation/interpolation_worker_pool.h"
#include "tessera/interpolation/transform_blend.h"

namespace tessera::gx {
namespace {
constexpr uint64_t kAllPairsLimit = 1024;
constexpr uint64_t kIndexedPairsLimit = 16384;
constexpr size_t kEdgeLimit = 65536;
constexpr float kGridScale = 0.00066666666f;  // 1 / 1500, the grid's cell edge
constexpr int64_t kGridBias = int64_t{1} << 20;
constexpr uint64_t kPoolThreshold = 64;
// Key groups up to this many current entries finish their matched entries themselves; larger ones leave them to
// the pass over the rest, so that one group does not hold up the pool.
constexpr uint64_t kFinishInGroupLimit = 64;

struct MatchEdge {
  float cost;
  uint64_t previous;
  uint64_t current;
};

struct PaletteSlotKey {
  uint64_t key;
  uint32_t paletteDraw;
  uint32_t slot;
};

// The lists of one key group being matched; one set per thread, kept for their capacity.
struct GroupScratch {
  std::vector<uint64_t> groupCurrentIndices, groupPreviousIndices;
  std::vector<MatchEdge> edges;
  std::unordered_map<uint64_t, std::vector<uint32_t>> gridCells;  // the standard maximum load factor of 1.0
};

GroupScratch& ThreadGroupScratch() {
  thread_local GroupScratch scratch;
  return scratch;
}

struct KeyGroup {
  const std::vector<uint64_t>* current;
  const std::vector<uint64_t>* previous;
};

// Lists kept from frame to frame for their capacity.
struct MatchWorkspace : FrameMatches {
  std::vector<uint8_t> previousMatched, currentMatched;
  std::vector<uint8_t> entryFinished;  // prediction and copies done
  std::vector<uint64_t> unfinished;
  std::vector<KeyGroup> groups;
  std::vector<uint32_t> paletteDraws;
  std::vector<PaletteSlotKey> paletteSlotKeys;
};

MatchWorkspace& Workspace() {
  static MatchWorkspace workspace;
  return workspace;
}

bool OnPool(const FrameInterpolationState& state, uint64_t count) {
  return count >= kPoolThreshold && state.copyWorkersEnabled && InterpolationWorkerPool::instance().worker_count() != 0;
}

// Indices a pool thread claims at a time: about 32 chunks a thread, so that the threads finish close together, at
// most 16.
uint64_t ChunkFor(uint64_t count, uint32_t workers) {
  return std::clamp<uint64_t>(count / (32 * (uint64_t{workers} + 1)), 1, 16);
}

// job(i) for i below `count`: on the worker pool when there are enough and the workers are enabled, else here in
// order. Jobs must touch disjoint data.
template <typename Job>
void ForEachIndex(const FrameInterpolationState& state, uint64_t count, const Job& job) {
  if (OnPool(state, count)) {
    InterpolationWorkerPool& pool = InterpolationWorkerPool::instance();
    pool.run(count, [&](uint64_t i) { job(i); }, ChunkFor(count, pool.worker_count()));
    return;
  }
  for (uint64_t i = 0; i < count; ++i) job(i);
}

bool IsFinite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void Translation(const Mat3x4& m, float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m.m[r][3];
}

// Float arithmetic; a NaN distance fails.
bool WithinBlendDistance(const Mat3x4& a, const Mat3x4& b) {
  float sum = 0;
  for (int r = 0; r < 3; ++r) sum += (b.m[r][3] - a.m[r][3]) * (b.m[r][3] - a.m[r][3]);
  return sum <= kMaxBlendDistanceSquared;
}

// Matches the entries of one key group. Groups of one pass share no entry, so they may run on different threads,
// each with its own scratch lists.
class Matcher {
 public:
  Matcher(MatchWorkspace& w, GroupScratch& scratch, const std::vector<FrameTransformEntry>& previous,
          const std::vector<FrameTransformEntry>& current)
      : w_(w), s_(scratch), previous_(previous), current_(current) {}

  void MatchGroup(const std::vector<uint64_t>& currentList, const std::vector<uint64_t>& previousList,
                  bool orderFallback) {
    s_.groupCurrentIndices.clear();
    s_.groupPreviousIndices.clear();
    for (uint64_t c : currentList) {
      if (!w_.currentMatched[c]) s_.groupCurrentIndices.push_back(c);
    }
    for (uint64_t p : previousList) {
      if (!w_.previousMatched[p]) s_.groupPreviousIndices.push_back(p);
    }
    const uint64_t currents = s_.groupCurrentIndices.size(), previouses = s_.groupPreviousIndices.size();
    if (currents == 0 || previouses == 0) return;
    if (currents == 1 && previouses == 1) {
      Match(s_.groupPreviousIndices[0], s_.groupCurrentIndices[0]);
      return;
    }
    s_.edges.clear();
    if (previouses * currents <= kAllPairsLimit) {
      AddAllEdges();
    } else if (!AnyIndexed()) {
      if (!AddGridEdges()) {
        if (orderFallback) PairByPosition();
        return;
      }
    } else {
      const uint64_t limit = currents > kIndexedPairsLimit ? 0 : kIndexedPairsLimit / currents;
      if (previouses > limit) {
        if (orderFallback) PairByPosition();
        return;
      }
      AddAllEdges();
    }
    AssignGreedily();
  }

 private:
  void Match(uint64_t p, uint64_t c) {
    w_.currentToPrevious[c] = p;
    w_.previousMatched[p] = 1;
    w_.currentMatched[c] = 1;
  }

  bool AnyIndexed() const {
    const auto indexedIn = [](const std::vector<uint64_t>& group, const std::vector<FrameTransformEntry>& entries) {
      return std::any_of(group.begin(), group.end(), [&](uint64_t i) { return entries[i].indexed != nullptr; });
    };
    return indexedIn(s_.groupCurrentIndices, current_) || indexedIn(s_.groupPreviousIndices, previous_);
  }

  void AddAllEdges() {
    for (uint64_t c : s_.groupCurrentIndices) {
      if (current_[c].indexed) {
        for (uint64_t p : s_.groupPreviousIndices) AddEdge(p, c);
      } else {
        AddPlainEdges(c);
      }
    }
  }

  // AddEdge(p, c) for every previous p of the group, for a current entry that is not indexed: the same edges in the
  // same order, their distances taken four at a time.
  void AddPlainEdges(uint64_t c) {
    const Mat3x4& position = current_[c].position;
    std::array<uint64_t, 4> batch{};
    std::array<const Mat3x4*, 4> from{};
    size_t n = 0;
    const auto flush = [&] {
      for (size_t j = n; j < 4; ++j) from[j] = from[0];
      const std::array<float, 4> costs = transform_match_distances_squared(from, position);
      for (size_t j = 0; j < n; ++j) {
        if (std::isfinite(costs[j])) s_.edges.push_back({costs[j], batch[j], c});
      }
      n = 0;
    };
    for (uint64_t p : s_.groupPreviousIndices) {
      const FrameTransformEntry& prev = previous_[p];
      if (prev.indexed || !WithinBlendDistance(position, prev.position)) continue;
      batch[n] = p;
      from[n] = prev.hasExtrapolation ? &prev.extrapolatedPosition : &prev.position;
      if (++n == 4) flush();
    }
    if (n != 0) flush();
  }

  static bool CellOf(const Mat3x4& m, int64_t cell[3]) {
    float t[3];
    Translation(m, t);
    if (!IsFinite3(t)) return false;
    for (int i = 0; i < 3; ++i) {
      cell[i] = static_cast<int64_t>(std::floor(t[i] * kGridScale));
      if (cell[i] < -1048575 || cell[i] > 1048574) return false;
    }
    return true;
  }

  static uint64_t CellKey(int64_t x, int64_t y, int64_t z) {
    return (static_cast<uint64_t>(x + kGridBias) << 42) | (static_cast<uint64_t>(y + kGridBias) << 21) |
           static_cast<uint64_t>(z + kGridBias);
  }

  // False when the group gave up for too many edges.
  bool AddGridEdges() {
    s_.gridCells.clear();
    int64_t cell[3];
    for (uint64_t p : s_.groupPreviousIndices) {
      const FrameTransformEntry& entry = previous_[p];
      if (!CellOf(entry.hasExtrapolation ? entry.extrapolatedPosition : entry.position, cell)) continue;
      s_.gridCells[CellKey(cell[0], cell[1], cell[2])].push_back(static_cast<uint32_t>(p));
    }
    for (uint64_t c : s_.groupCurrentIndices) {
      if (!CellOf(current_[c].position, cell)) continue;
      for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int64_t dy = -1; dy <= 1; ++dy) {
          for (int64_t dz = -1; dz <= 1; ++dz) {
            const auto found = s_.gridCells.find(CellKey(cell[0] + dx, cell[1] + dy, cell[2] + dz));
            if (found == s_.gridCells.end()) continue;
            for (uint32_t p : found->second) {
              AddEdge(p, c);
              if (s_.edges.size() > kEdgeLimit) return false;
            }
          }
        }
      }
    }
    return true;
  }

  void PairByPosition() {
    const size_t n = std::min(s_.groupCurrentIndices.size(), s_.groupPreviousIndices.size());
    for (size_t j = 0; j < n; ++j) {
      const uint64_t p = s_.groupPreviousIndices[j], c = s_.groupCurrentIndices[j];
      if (previous_[p].indexed || current_[c].indexed ||
          WithinBlendDistance(previous_[p].position, current_[c].position)) {
        Match(p, c);
      }
    }
  }

  void AssignGreedily() {
    std::sort(s_.edges.begin(), s_.edges.end(), [](const MatchEdge& a, const MatchEdge& b) { return a.cost < b.cost; });
    for (const MatchEdge& edge : s_.edges) {
      if (!w_.previousMatched[edge.previous] && !w_.currentMatched[edge.current]) Match(edge.previous, edge.current);
    }
  }

  void AddEdge(uint64_t p, uint64_t c) {
    const FrameTransformEntry& prev = previous_[p];
    const FrameTransformEntry& cur = current_[c];
    float cost = 0;
    if (prev.indexed && cur.indexed) {
      if (prev.matrixMask == 0 || prev.matrixMask != cur.matrixMask) return;
      double sum = 0;
      uint32_t counted = 0;
      for (size_t i = 0; i < 10; ++i) {
        if (!(prev.matrixMask & (1u << i))) continue;
        const float d = transform_match_distance_squared(prev.indexed->position[i], cur.indexed->position[i]);
        if (!std::isfinite(d)) return;
        sum += d;
        ++counted;
      }
      if (counted == 0 || !std::isfinite(sum) || sum > std::numeric_limits<float>::max()) return;
      cost = static_cast<float>(sum / counted);
    } else if (prev.indexed || cur.indexed) {
      return;
    } else {
      if (!WithinBlendDistance(cur.position, prev.position)) return;
      cost = transform_match_distance_squared(prev.hasExtrapolation ? prev.extrapolatedPosition : prev.position,
                                              cur.position);
    }
    if (std::isfinite(cost)) s_.edges.push_back({cost, p, c});
  }

  MatchWorkspace& w_;
  GroupScratch& s_;
  const std::vector<FrameTransformEntry>& previous_;
  const std::vector<FrameTransformEntry>& current_;
};

// The prediction 2 x current - previous of a matched non-indexed draw that stayed within 1500 units.
void Extrapolate(const MatchWorkspace& w, FrameInterpolationState& state, uint64_t i) {
  const uint64_t p = w.currentToPrevious[i];
  if (p == kUnmatched) return;
  FrameTransformEntry& entry = state.currentFrameTransforms[i];
  const FrameTransformEntry& previous = state.previousFrameTransforms[p];
  if (entry.indexed || previous.indexed || !WithinBlendDistance(entry.position, previous.position)) return;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      entry.extrapolatedPosition.m[r][c] = 2 * entry.position.m[r][c] - previous.position.m[r][c];
    }
  }
  entry.hasExtrapolation = 1;
}

// Index of the first pending copy of entry `e` or later. Copies are queued in entry order, a draw's one after
// another, and most draws have as many: the search starts where an even spread would put them and widens from
// there, so that it reads nearby copies only.
uint64_t FirstCopyFrom(const std::vector<PendingUniformInterpolation>& pending, uint64_t entries, uint64_t e) {
  const uint64_t n = pending.size();
  if (n == 0) return 0;
  const auto key = [&](uint64_t k) { return pending[k].entryIndex; };
  const uint64_t guess = std::min(n - 1, e * (n / entries));
  uint64_t lo = 0, hi = n;  // the answer lies in [lo, hi]; `hi` is n or a copy of `e` or later
  if (key(guess) < e) {
    lo = guess + 1;
    for (uint64_t step = 1; guess + step < n; step *= 2) {
      if (key(guess + step) >= e) {
        hi = guess + step;
        break;
      }
      lo = guess + step + 1;
    }
  } else {
    hi = guess;
    for (uint64_t step = 1; step <= guess; step *= 2) {
      if (key(guess - step) < e) {
        lo = guess - step + 1;
        break;
      }
      hi = guess - step;
    }
  }
  const auto before = [](const PendingUniformInterpolation& q, uint64_t entry) { return q.entryIndex < entry; };
  return static_cast<uint64_t>(std::lower_bound(pending.begin() + lo, pending.begin() + hi, e, before) -
                               pending.begin());
}

// The copies of entry `e`.
void WriteCopiesOf(const MatchWorkspace& w, const FrameInterpolationState& state, uint64_t e) {
  const auto& pending = state.pendingUniformInterpolations;
  const uint64_t first = FirstCopyFrom(pending, state.currentFrameTransforms.size(), e);
  uint64_t end = first;
  while (end < pending.size() && pending[end].entryIndex == e) ++end;
  if (end != first) write_copy_run(state, w, {e, first, end - first});
}

// The prediction and, when `withCopies`, the copies of entry `e`, once its match is final. Writes only the entry's
// prediction fields, which no copy and no matching of this frame reads, and the entry's copies.
void FinishEntry(MatchWorkspace& w, FrameInterpolationState& state, uint64_t e, bool withCopies) {
  Extrapolate(w, state, e);
  if (withCopies) WriteCopiesOf(w, state, e);
  w.entryFinished[e] = 1;
}

// One matching pass over the keys of `currentMap` that `previousMap` lists too. With `finishMatched`, while the
// groups go to the pool, a small group finishes its matched non-indexed entries at once: their matches are final
// and their copies need nothing of other groups.
void MatchPass(MatchWorkspace& w, FrameInterpolationState& state, const TransformIndexMap& currentMap,
               const TransformIndexMap& previousMap, bool orderFallback, bool finishMatched, bool withCopies) {
  w.groups.clear();
  for (const auto& [key, currentList] : currentMap) {
    if (currentList.empty()) continue;
    const auto found = previousMap.find(key);
    if (found == previousMap.end() || found->second.empty()) continue;
    w.groups.push_back({&currentList, &found->second});
  }
  const bool finish = finishMatched && OnPool(state, w.groups.size());
  ForEachIndex(state, w.groups.size(), [&](uint64_t g) {
    const KeyGroup& group = w.groups[g];
    Matcher matcher(w, ThreadGroupScratch(), state.previousFrameTransforms, state.currentFrameTransforms);
    matcher.MatchGroup(*group.current, *group.previous, orderFallback);
    if (!finish || group.current->size() > kFinishInGroupLimit) return;
    for (uint64_t c : *group.current) {
      if (w.currentToPrevious[c] != kUnmatched && !state.currentFrameTransforms[c].indexed) {
        FinishEntry(w, state, c, withCopies);
      }
    }
  });
}

bool IsPaletteDraw(const FrameTransformEntry& entry) { return entry.indexed && entry.matrixMask != 0; }

// Matrix slots with equal contents (and viewport) across palette draws take one previous matrix, found through
// whichever of those draws were matched, when they all agree on it. Palette draws are indexed, so no key group
// finishes them: they are among the unfinished entries.
void ResolvePaletteSlots(MatchWorkspace& w, const FrameInterpolationState& state) {
  const auto& current = state.currentFrameTransforms;
  const auto& previous = state.previousFrameTransforms;
  w.paletteDrawIndex.assign(current.size(), -1);
  w.paletteDraws.clear();
  for (uint64_t i : w.unfinished) {
    if (!IsPaletteDraw(current[i])) continue;
    w.paletteDrawIndex[i] = static_cast<int32_t>(w.paletteDraws.size());
    w.paletteDraws.push_back(static_cast<uint32_t>(i));
  }
  w.resolvedSlots.assign(w.paletteDraws.size(), {});
  w.resolvedProjectionEntry.assign(w.paletteDraws.size(), kNoPreparedPair);
  w.paletteSlotKeys.clear();
  for (uint32_t o = 0; o < w.paletteDraws.size(); ++o) {
    const FrameTransformEntry& entry = current[w.paletteDraws[o]];
    for (uint32_t s = 0; s < 10; ++s) {
      if (entry.matrixMask & (1u << s))
        w.paletteSlotKeys.push_back({hash_word(entry.viewportHash, entry.indexed->hash[s]), o, s});
    }
  }
  std::sort(w.paletteSlotKeys.begin(), w.paletteSlotKeys.end(), [](const PaletteSlotKey& a, const PaletteSlotKey& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.paletteDraw != b.paletteDraw) return a.paletteDraw < b.paletteDraw;
    return a.slot < b.slot;
  });
  for (size_t begin = 0; begin < w.paletteSlotKeys.size();) {
    size_t end = begin + 1;
    while (end < w.paletteSlotKeys.size() && w.paletteSlotKeys[end].key == w.paletteSlotKeys[begin].key) ++end;
    const FrameTransformEntry* candidate = nullptr;
    uint64_t candidateEntry = kNoPreparedPair;
    uint32_t candidateSlot = 0;
    bool conflict = false;
    for (size_t m = begin; m < end && !conflict; ++m) {
      const PaletteSlotKey& member = w.paletteSlotKeys[m];
      const uint64_t c = w.paletteDraws[member.paletteDraw];
      const uint64_t p = w.currentToPrevious[c];
      if (p >= previous.size() || !previous[p].indexed || previous[p].matrixMask != current[c].matrixMask) continue;
      if (candidate == nullptr) {
        candidate = &previous[p];
        candidateEntry = p;
        candidateSlot = member.slot;
      } else if (candidate->indexed->hash[candidateSlot] != previous[p].indexed->hash[member.slot]) {
        conflict = true;
      }
    }
    if (candidate != nullptr && !conflict) {
      for (size_t m = begin; m < end; ++m) {
        const PaletteSlotKey& member = w.paletteSlotKeys[m];
        w.resolvedSlots[member.paletteDraw][member.slot] = {&candidate->indexed->position[candidateSlot],
                                                            &candidate->indexed->normal[candidateSlot]};
        if (w.resolvedProjectionEntry[member.paletteDraw] == kNoPreparedPair) {
          w.resolvedProjectionEntry[member.paletteDraw] = candidateEntry;
        }
      }
    }
    begin = end;
  }
}

void PublishDiagnostics(FrameInterpolationState& state) {
  state.diagCandidates = state.perspectiveCandidates;
  state.diagMatchable = state.perspectiveMatchable;
  state.diagMatches = state.perspectiveMatches;
  state.diagEligible = detail::g_frameInterpolationFps != 0;
  state.diagReplaySafe = state.frameInterpolationReplaySafe;
  if (detail::g_frameInterpolationFps == 0) return;
  ++state.diagFramesSealed;
  const uint32_t matchable = state.perspectiveMatchable;
  if (matchable > 0 && state.perspectiveMatches * 100u < matchable * 55u) ++state.diagFramesLowMatch;
  if (!state.frameInterpolationReplaySafe) ++state.diagFramesReplayUnsafe;
}

// The entries no key group finished, in recording order.
void CollectUnfinished(MatchWorkspace& w, const FrameInterpolationState& state) {
  w.unfinished.clear();
  for (uint64_t e = 0; e < state.currentFrameTransforms.size(); ++e) {
    if (!w.entryFinished[e]) w.unfinished.push_back(e);
  }
}

void FinishTheRest(MatchWorkspace& w, FrameInterpolationState& state, bool withCopies) {
  ForEachIndex(state, w.unfinished.size(), [&](uint64_t i) { FinishEntry(w, state, w.unfinished[i], withCopies); });
}

uint64_t CountMatches(const MatchWorkspace& w) {
  return static_cast<uint64_t>(std::count_if(w.currentToPrevious.begin(), w.currentToPrevious.end(),
                                             [](uint64_t p) { return p != kUnmatched; }));
}

void Retire(FrameInterpolationState& state) {
  state.previousFrameHasIndexedMatrices = !state.currentIndexedRecords.empty();
  std::swap(state.currentFrameTransforms, state.previousFrameTransforms);
  std::swap(state.currentIndexedRecords, state.previousIndexedRecords);
  recycle_transform_snapshot(state, state.currentFrameTransforms, state.currentIndexedRecords);
}

// Matching, diagnostics and copies of a frame that is not dropped at a late seal.
void InterpolateFrame(FrameInterpolationState& state) {
  MatchWorkspace& w = Workspace();
  w.currentToPrevious.assign(state.currentFrameTransforms.size(), kUnmatched);
  w.previousMatched.assign(state.previousFrameTransforms.size(), 0);
  w.currentMatched.assign(state.currentFrameTransforms.size(), 0);
  w.entryFinished.assign(state.currentFrameTransforms.size(), 0);
  begin_copy_runs(state.currentFrameTransforms.size());
  const bool interpolating = detail::g_frameInterpolationFps != 0;
  MatchPass(w, state, state.currentTransformIndices, state.previousTransformIndices, false, true, interpolating);
  uint64_t matches = CountMatches(w);
  // The stable pass pairs only entries still unmatched on both sides.
  if (matches < state.currentFrameTransforms.size() && matches < state.previousFrameTransforms.size()) {
    MatchPass(w, state, state.currentStableTransformIndices, state.previousStableTransformIndices, true, false,
              interpolating);
    matches = CountMatches(w);
  }
  state.perspectiveMatches = static_cast<uint32_t>(matches);
  PublishDiagnostics(state);
  state.hasInterpolatedFrame = interpolating;
  CollectUnfinished(w, state);
  if (interpolating) ResolvePaletteSlots(w, state);
  FinishTheRest(w, state, interpolating);
}
}  // namespace

void finalize_frame_interpolation() {
  FrameInterpolationState& state = interpolation_state();
  // The workers take tens of microseconds to wake: they are woken now, to be spinning once the first pass opens.
  if (OnPool(state, state.currentFrameTransforms.size())) InterpolationWorkerPool::instance().wake();
  if (state.dropInterpolationAtSeal.exchange(false)) {
    ++state.diagLateSealDrops;
    state.hasInterpolatedFrame = false;
  } else {
    InterpolateFrame(state);
  }
  state.pendingUniformInterpolations.clear();
  Retire(state);
}
}  // namespace tessera::gx
