// Recording, matching and slot copies of interpolated frames, on the CPU over a wrapped uniform staging region.
#include "tessera/interpolation/frame_interpolation.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tessera/frame/staging.h"
#include "tessera/gx/gx_state.h"
#include "tessera/interpolation/frame_interpolation_state.h"
#include "tessera/interpolation/transform_blend.h"

namespace tessera::gx {
namespace {
// The block: projection, ten position matrices, ten normal matrices, then bytes no blend may touch.
constexpr uint64_t kProjectionOffset = 0;
constexpr uint64_t kPositionOffset = 64;
constexpr uint64_t kNormalOffset = kPositionOffset + 480;
constexpr uint64_t kBlockSize = kNormalOffset + 480 + 256;

Mat3x4 Transform(float degrees, float x) {
  const float r = degrees * static_cast<float>(M_PI) / 180.0f;
  return Mat3x4{{{std::cos(r), -std::sin(r), 0, x}, {std::sin(r), std::cos(r), 0, 0}, {0, 0, 1, -50}}};
}

Mat3x4 NormalOf(const Mat3x4& m) {
  Mat3x4 n = m;
  for (int r = 0; r < 3; ++r) n.m[r][3] = 0;
  return n;
}

Mat4x4 Projection(float scale) { return Mat4x4{{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, -1, -2}, {0, 0, -1, 0}}}; }

struct Draw {
  uint64_t key = 0;   // exact key; also the stable key's shape unless `shape` is set
  float x = 0;        // translation of the current position matrix
  float scale = 1;    // projection scale
  float degrees = 0;  // rotation of the position matrix
  uint64_t shape = 0;
  uint16_t mask = 1;
  // Indexed draws: translation of matrix pair i is x + 10 i for every pair of the mask.
  bool indexed = false;
  bool mirrored = false;  // x axis flipped (determinant -1)
  uint32_t current = 0;   // current position-matrix index, also the element the block holds it at
  uint64_t normalOffset = kNormalOffset;
};

template <typename T>
T Read(const uint8_t* block, uint64_t offset) {
  T value;
  std::memcpy(&value, block + offset, sizeof(T));
  return value;
}

class FrameInterpolationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLimits_ = gfx::g_cachedLimits;
    savedUniforms_ = std::move(gfx::g_uniforms);
    savedMatrices_ = g_gxState.pnMatrices;
    savedCurrent_ = g_gxState.currentPnMatrix;
    gfx::g_cachedLimits.minUniformBufferOffsetAlignment = 256;
    staging_.assign(8 << 20, 0);
    gfx::g_uniforms = ByteBuffer(staging_.data(), staging_.size());
    ForgetFrames();
  }
  void TearDown() override {
    set_frame_interpolation_fps(0);
    begin_frame_interpolation();
    finalize_frame_interpolation();
    gfx::g_uniforms = std::move(savedUniforms_);
    gfx::g_cachedLimits = savedLimits_;
    g_gxState.pnMatrices = savedMatrices_;
    g_gxState.currentPnMatrix = savedCurrent_;
  }

  // A frame at rate 0 leaves both snapshots empty; the blocks start over.
  void ForgetFrames() {
    set_frame_interpolation_fps(0);
    begin_frame_interpolation();
    finalize_frame_interpolation();
    blocks_.clear();
  }

  // Records one draw as the GX core would after writing its block; returns its copy ranges.
  std::array<gfx::Range, 3> Record(const Draw& d) {
    auto& block = blocks_.emplace_back(std::make_unique<uint8_t[]>(kBlockSize));
    for (uint64_t i = 0; i < kBlockSize; ++i) block[i] = static_cast<uint8_t>(i * 7 + blocks_.size());
    const Mat4x4 projection = Projection(d.scale);
    std::memcpy(&block[kProjectionOffset], &projection, sizeof(projection));
    for (size_t i = 0; i < kPnMatrixCount; ++i) {
      Mat3x4 m = Transform(d.degrees, d.x + (d.indexed ? 10.0f * i : 0.0f));
      for (int r = 0; d.mirrored && r < 3; ++r) m.m[r][0] = -m.m[r][0];
      g_gxState.pnMatrices[i] = {m, NormalOf(m)};
      if (d.indexed || i == d.current) {
        std::memcpy(&block[kPositionOffset + 48 * i], &m, 48);
        const Mat3x4 n = NormalOf(m);
        if (d.normalOffset + 48 * (i + 1) <= kBlockSize) std::memcpy(&block[d.normalOffset + 48 * i], &n, 48);
      }
    }
    g_gxState.currentPnMatrix = d.current;
    const FrameInterpolationDrawIdentity identity{d.key, d.shape != 0 ? d.shape : d.key * 31, 7, d.indexed ? 99u : 0u};
    const InterpolatedUniformLayout layout{block.get(),  kBlockSize, kProjectionOffset,
                                           kPositionOffset, d.normalOffset, d.current, static_cast<uint8_t>(d.indexed)};
    return record_interpolation_draw(identity, projection, d.mask, layout);
  }

  std::vector<std::array<gfx::Range, 3>> Frame(const std::vector<Draw>& draws) {
    begin_frame_interpolation();
    std::vector<std::array<gfx::Range, 3>> ranges;
    for (const Draw& d : draws) ranges.push_back(Record(d));
    finalize_frame_interpolation();
    return ranges;
  }

  const uint8_t* Copy(const gfx::Range& range) const { return staging_.data() + range.offset; }
  // An empty, zeroed staging region, as at the start of a batch.
  void RestartStaging() {
    std::fill(staging_.begin(), staging_.end(), 0);
    gfx::g_uniforms = ByteBuffer(staging_.data(), staging_.size());
  }
  uint64_t StagingHash() const { return XXH3_64bits(staging_.data(), staging_.size()); }
  const uint8_t* Source(size_t drawFromEnd) const { return blocks_[blocks_.size() - 1 - drawFromEnd].get(); }

  static TesseraFrameInterpolationDiagnostics Diagnostics() {
    TesseraFrameInterpolationDiagnostics d{};
    get_frame_interpolation_diagnostics(d);
    return d;
  }

 private:
  std::vector<uint8_t> staging_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  WGPULimits savedLimits_{};
  ByteBuffer savedUniforms_;
  std::array<PnMatrix, kPnMatrixCount> savedMatrices_{};
  uint32_t savedCurrent_ = 0;
};

class SlotBlendTest : public FrameInterpolationTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SlotBlendTest, CopyKShowsTheMomentKOverSlotsPlusOne) {
  const uint32_t fps = GetParam();
  const uint32_t n = fps / 60 - 1;
  set_frame_interpolation_fps(fps);
  Frame({{.key = 1, .x = 0, .scale = 1, .degrees = 0}});
  const auto ranges = Frame({{.key = 1, .x = 300, .scale = 2, .degrees = 60}});
  ASSERT_EQ(interpolated_frame_count(), n);
  const uint8_t* source = Source(0);
  for (uint32_t k = 1; k <= 3; ++k) {
    const gfx::Range& range = ranges[0][k - 1];
    if (k > n) {
      EXPECT_EQ(range, (gfx::Range{0, 0}));
      continue;
    }
    ASSERT_GE(range.size, kBlockSize);
    const uint8_t* copy = Copy(range);
    const float t = static_cast<float>(k) / static_cast<float>(n + 1);
    const Mat4x4 projection = Read<Mat4x4>(copy, kProjectionOffset);
    EXPECT_FLOAT_EQ(projection.m[0][0], 1 + t);
    EXPECT_FLOAT_EQ(projection.m[2][3], -2);
    const Mat3x4 position = Read<Mat3x4>(copy, kPositionOffset);
    EXPECT_NEAR(position.m[0][3], 300 * t, 1e-3);
    EXPECT_NEAR(position.m[2][3], -50, 1e-3);
    // A rotation strictly between 0 and 60 degrees, growing with k.
    const float degrees = std::atan2(position.m[1][0], position.m[0][0]) * 180 / static_cast<float>(M_PI);
    EXPECT_GT(degrees, 60 * t - 3);
    EXPECT_LT(degrees, 60 * t + 3);
    const Mat3x4 normal = Read<Mat3x4>(copy, kNormalOffset);
    EXPECT_NEAR(normal.m[1][0], position.m[1][0], 1e-5);
    EXPECT_NEAR(normal.m[0][3], 0, 1e-6);
    // Everything but the three blended matrices stays as the frame wrote it.
    EXPECT_EQ(std::memcmp(copy + kPositionOffset + 48, source + kPositionOffset + 48, 48 * 9), 0);
    EXPECT_EQ(std::memcmp(copy + kNormalOffset + 480, source + kNormalOffset + 480, 256), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SlotBlendTest, ::testing::Values(120u, 180u, 240u));

// The current matrix at element 3: each copy is the block byte for byte but for the projection and that element of
// both arrays.
TEST_F(FrameInterpolationTest, EveryOtherByteOfACopyIsTheBlocks) {
  set_frame_interpolation_fps(240);
  Frame({{.key = 2, .x = 0, .scale = 1, .current = 3}});
  const auto ranges = Frame({{.key = 2, .x = 300, .scale = 2, .current = 3}});
  const uint8_t* source = Source(0);
  const uint64_t position = kPositionOffset + 48 * 3, normal = kNormalOffset + 48 * 3;
  for (uint32_t k = 1; k <= 3; ++k) {
    const uint8_t* copy = Copy(ranges[0][k - 1]);
    EXPECT_FLOAT_EQ(Read<Mat4x4>(copy, kProjectionOffset).m[0][0], 1 + k / 4.0f);
    EXPECT_NEAR(Read<Mat3x4>(copy, position).m[0][3], 75.0f * k, 1e-3);
    EXPECT_NEAR(Read<Mat3x4>(copy, normal).m[0][0], 1, 1e-5);
    EXPECT_EQ(std::memcmp(copy + kProjectionOffset + 64, source + kProjectionOffset + 64, position - 64), 0);
    EXPECT_EQ(std::memcmp(copy + position + 48, source + position + 48, normal - position - 48), 0);
    EXPECT_EQ(std::memcmp(copy + normal + 48, source + normal + 48, kBlockSize - normal - 48), 0);
  }
}

// A normal matrix that would end past the block is left out rather than written over the next reservation.
TEST_F(FrameInterpolationTest, ABlendedMatrixEndingPastTheBlockIsNotWritten) {
  set_frame_interpolation_fps(120);
  Frame({{.key = 4, .x = 0, .scale = 1, .normalOffset = kBlockSize - 24}});
  const auto ranges = Frame({{.key = 4, .x = 100, .scale = 3, .normalOffset = kBlockSize - 24}});
  const gfx::Range& range = ranges[0][0];
  ASSERT_EQ(range.size, kBlockSize);
  const uint8_t* copy = Copy(range);
  EXPECT_FLOAT_EQ(Read<Mat4x4>(copy, kProjectionOffset).m[0][0], 2);
  EXPECT_NEAR(Read<Mat3x4>(copy, kPositionOffset).m[0][3], 50, 1e-3);
  EXPECT_EQ(std::memcmp(copy + kBlockSize - 24, Source(0) + kBlockSize - 24, 24), 0);
  const std::vector<uint8_t> zeros(48, 0);
  EXPECT_EQ(std::memcmp(copy + kBlockSize, zeros.data(), zeros.size()), 0);
}

TEST_F(FrameInterpolationTest, SingleCandidateKeysMatchAtAnyDistance) {
  set_frame_interpolation_fps(240);
  Frame({{.key = 1, .x = 0, .scale = 1}});
  const auto ranges = Frame({{.key = 1, .x = 100000, .scale = 3}});
  EXPECT_EQ(Diagnostics().matches, 1u);
  const uint8_t* copy = Copy(ranges[0][0]);
  EXPECT_FLOAT_EQ(Read<Mat4x4>(copy, kProjectionOffset).m[0][0], 1.5f);
  // Too far to blend: the current matrix.
  EXPECT_EQ(std::memcmp(copy + kPositionOffset, Source(0) + kPositionOffset, 48), 0);
}

struct DistanceCase {
  float jump;
  uint32_t matches;
};

class GroupDistanceTest : public FrameInterpolationTest, public ::testing::WithParamInterface<DistanceCase> {};

// Three previous candidates keep the stable pass from pairing the last two single candidates unchecked.
TEST_P(GroupDistanceTest, GroupsMatchOnlyWithin1500Units) {
  set_frame_interpolation_fps(240);
  Frame({{.key = 5, .x = 0}, {.key = 5, .x = 10000}, {.key = 5, .x = 20000}});
  const auto ranges = Frame({{.key = 5, .x = 1500}, {.key = 5, .x = 10000 + GetParam().jump}});
  EXPECT_EQ(Diagnostics().matchable, 2u);
  EXPECT_EQ(Diagnostics().matches, GetParam().matches);
  EXPECT_NEAR(Read<Mat3x4>(Copy(ranges[0][1]), kPositionOffset).m[0][3], 750, 1e-3);
  if (GetParam().matches == 2) {
    EXPECT_NEAR(Read<Mat3x4>(Copy(ranges[1][1]), kPositionOffset).m[0][3], 10000 + GetParam().jump / 2, 1e-2);
  } else {
    // The unmatched draw's copies are its own block, projection included.
    for (const gfx::Range& range : ranges[1]) EXPECT_EQ(std::memcmp(Copy(range), Source(0), kBlockSize), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, GroupDistanceTest, ::testing::Values(DistanceCase{1500, 2}, DistanceCase{1500.01f, 1}));

struct RotationCase {
  float degrees;
  bool blended;
};

class RotationLimitTest : public FrameInterpolationTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(RotationLimitTest, PositionBlendsUpTo90DegreesWhileProjectionAlwaysBlends) {
  set_frame_interpolation_fps(120);
  Frame({{.key = 3, .scale = 1, .degrees = 0}});
  const auto ranges = Frame({{.key = 3, .scale = 2, .degrees = GetParam().degrees}});
  const uint8_t* copy = Copy(ranges[0][0]);
  EXPECT_FLOAT_EQ(Read<Mat4x4>(copy, kProjectionOffset).m[0][0], 1.5f);
  const bool unchanged = std::memcmp(copy + kPositionOffset, Source(0) + kPositionOffset, 48) == 0 &&
                         std::memcmp(copy + kNormalOffset, Source(0) + kNormalOffset, 48) == 0;
  EXPECT_EQ(unchanged, !GetParam().blended);
}

INSTANTIATE_TEST_SUITE_P(Table, RotationLimitTest, ::testing::Values(RotationCase{80, true}, RotationCase{100, false}));

TEST_F(FrameInterpolationTest, StableKeyFindsADrawWhoseVertexDataChanged) {
  set_frame_interpolation_fps(120);
  Frame({{.key = 10, .x = 0, .shape = 77}});
  const auto ranges = Frame({{.key = 11, .x = 100, .shape = 77}});
  EXPECT_EQ(Diagnostics().matches, 1u);
  EXPECT_NEAR(Read<Mat3x4>(Copy(ranges[0][0]), kPositionOffset).m[0][3], 50, 1e-3);
}

struct LowMatchCase {
  uint32_t matched;
  uint64_t lowMatchFrames;
};

class LowMatchTest : public FrameInterpolationTest, public ::testing::WithParamInterface<LowMatchCase> {};

TEST_P(LowMatchTest, FewerThan55PercentMatchesCountAsALowMatchFrame) {
  set_frame_interpolation_fps(180);
  const uint32_t matched = GetParam().matched;
  std::vector<Draw> previous, current;
  for (uint32_t i = 0; i < matched; ++i) {
    previous.push_back({.key = 1000 + i});
    current.push_back({.key = 1000 + i});
  }
  // Two far candidates each: matchable, never matched.
  for (uint32_t j = 0; j < 100 - matched; ++j) {
    previous.push_back({.key = 5000 + j});
    previous.push_back({.key = 5000 + j});
    current.push_back({.key = 5000 + j, .x = 100000});
  }
  Frame(previous);
  Frame(current);
  const TesseraFrameInterpolationDiagnostics d = Diagnostics();
  EXPECT_EQ(d.candidates, 100u);
  EXPECT_EQ(d.matchable, 100u);
  EXPECT_EQ(d.matches, matched);
  EXPECT_EQ(d.framesSealed, 2u);
  EXPECT_EQ(d.framesLowMatch, GetParam().lowMatchFrames);
}

INSTANTIATE_TEST_SUITE_P(Table, LowMatchTest, ::testing::Values(LowMatchCase{54, 1}, LowMatchCase{55, 0}));

TEST_F(FrameInterpolationTest, ReplayUnsafeDrawsAreRecordedWithoutCopies) {
  set_frame_interpolation_fps(240);
  Frame({{.key = 4, .x = 0}});
  begin_frame_interpolation();
  mark_frame_interpolation_replay_unsafe();
  const auto ranges = Record({.key = 4, .x = 20});
  finalize_frame_interpolation();
  for (const gfx::Range& range : ranges) EXPECT_EQ(range, (gfx::Range{0, 0}));
  EXPECT_EQ(Diagnostics().replaySafe, 0u);
  EXPECT_EQ(Diagnostics().framesReplayUnsafe, 1u);
  // The unsafe frame is still the next frame's previous one.
  const auto next = Frame({{.key = 4, .x = 40}});
  EXPECT_EQ(Diagnostics().replaySafe, 1u);
  EXPECT_NEAR(Read<Mat3x4>(Copy(next[0][1]), kPositionOffset).m[0][3], 30, 1e-3);
}

TEST_F(FrameInterpolationTest, ALateFrameIsRetiredWithoutInterpolation) {
  set_frame_interpolation_fps(240);
  Frame({{.key = 2, .x = 0}});
  report_producer_paced(false);
  Frame({{.key = 2, .x = 100}});
  EXPECT_EQ(interpolated_frame_count(), 0u);
  TesseraFrameInterpolationDiagnostics d = Diagnostics();
  EXPECT_EQ(d.lateSealDrops, 1u);
  EXPECT_EQ(d.framesSealed, 1u);
  report_producer_paced(true);
  const auto ranges = Frame({{.key = 2, .x = 200}});
  EXPECT_EQ(interpolated_frame_count(), 3u);
  EXPECT_NEAR(Read<Mat3x4>(Copy(ranges[0][1]), kPositionOffset).m[0][3], 150, 1e-3);
}

TEST_F(FrameInterpolationTest, IndexedDrawsBlendEveryUsedMatrixElementWise) {
  set_frame_interpolation_fps(120);
  Frame({{.key = 9, .x = 0, .scale = 1, .degrees = 0, .mask = 0b101, .indexed = true}});
  const auto ranges = Frame({{.key = 9, .x = 40, .scale = 3, .degrees = 0, .mask = 0b101, .indexed = true}});
  const uint8_t* copy = Copy(ranges[0][0]);
  EXPECT_FLOAT_EQ(Read<Mat4x4>(copy, kProjectionOffset).m[0][0], 2);
  EXPECT_FLOAT_EQ(Read<Mat3x4>(copy, kPositionOffset).m[0][3], 20);
  EXPECT_FLOAT_EQ(Read<Mat3x4>(copy, kPositionOffset + 96).m[0][3], 40);
  // Pair 1 is not in the mask: as written.
  EXPECT_EQ(std::memcmp(copy + kPositionOffset + 48, Source(0) + kPositionOffset + 48, 48), 0);
}

TEST_F(FrameInterpolationTest, IndexedDrawWithAnUnresolvedSlotKeepsItsOwnBlock) {
  set_frame_interpolation_fps(120);
  Frame({{.key = 9, .x = 0, .scale = 1, .mask = 0b011, .indexed = true}});
  const auto ranges = Frame({{.key = 9, .x = 40, .scale = 3, .mask = 0b111, .indexed = true}});
  EXPECT_EQ(Diagnostics().matches, 1u);
  EXPECT_EQ(std::memcmp(Copy(ranges[0][0]), Source(0), kBlockSize), 0);
}

TEST_F(FrameInterpolationTest, ManyCopiesWrittenInParallelAreEachBlended) {
  set_frame_interpolation_fps(240);
  std::vector<Draw> previous, current;
  for (uint32_t i = 0; i < 100; ++i) {
    previous.push_back({.key = 200 + i, .x = 10.0f * i});
    current.push_back({.key = 200 + i, .x = 10.0f * i + 40});
  }
  Frame(previous);
  const auto ranges = Frame(current);
  for (uint32_t i = 0; i < 100; ++i) {
    for (uint32_t k = 1; k <= 3; ++k) {
      EXPECT_NEAR(Read<Mat3x4>(Copy(ranges[i][k - 1]), kPositionOffset).m[0][3], 10.0f * i + 10.0f * k, 1e-3)
          << "draw " << i << " slot " << k;
    }
  }
}

// 60 x 60 candidates under one key go through the 1,500-unit grid; each finds its neighbour 100 units on.
// Frame `f` of a scene with key groups of eight, indexed draws, draws whose vertex data changes every frame (found
// by their stable key) and, in odd frames, draws left out.
std::vector<Draw> MixedScene(uint32_t f) {
  std::vector<Draw> draws;
  for (uint32_t i = 0; i < 640; ++i) {
    if (f % 2 == 1 && i % 23 == 0) continue;
    Draw d{.key = 1000 + i / 8,
           .x = 20.0f * (i % 97) + 3.0f * f,
           .scale = 1 + 0.01f * f,
           .degrees = static_cast<float>(i % 40 + 2 * f)};
    if (i % 13 == 0) {
      d.key = 5000 + i + 100000 * f;
      d.shape = 77000 + i;
    }
    if (i % 10 == 9) {
      d.mask = 0b111;
      d.indexed = true;
    }
    draws.push_back(d);
  }
  return draws;
}

// The whole staging region after each of five frames, with the copies on the worker pool and on this thread
// alone. (The bytes themselves hold sines and cosines, whose last bits the host's maths library may choose by CPU.)
TEST_F(FrameInterpolationTest, AMixedSceneWritesTheSameStagingBytesOnThePoolAndAlone) {
  std::vector<uint64_t> hashes;
  for (const bool workers : {true, false}) {
    ForgetFrames();
    interpolation_state().copyWorkersEnabled = workers;
    set_frame_interpolation_fps(240);
    uint64_t hash = 0;
    for (uint32_t f = 0; f < 5; ++f) {
      RestartStaging();
      Frame(MixedScene(f));
      hash = XXH3_64bits_withSeed(&hash, sizeof(hash), StagingHash());
    }
    interpolation_state().copyWorkersEnabled = true;
    EXPECT_GT(Diagnostics().matches, 550u);
    hashes.push_back(hash);
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(FrameInterpolationTest, LargeGroupsMatchThroughTheGrid) {
  set_frame_interpolation_fps(120);
  std::vector<Draw> previous, current;
  for (uint32_t i = 0; i < 60; ++i) {
    previous.push_back({.key = 8, .x = 4000.0f * i});
    current.push_back({.key = 8, .x = 4000.0f * (59 - i) + 100});
  }
  Frame(previous);
  const auto ranges = Frame(current);
  EXPECT_EQ(Diagnostics().matches, 60u);
  for (uint32_t i = 0; i < 60; ++i) {
    EXPECT_NEAR(Read<Mat3x4>(Copy(ranges[i][0]), kPositionOffset).m[0][3], 4000.0f * (59 - i) + 50, 1e-2) << i;
  }
}

// 300 x 300 candidates in one cell give 90,000 edges: the exact pass gives up, the stable pass pairs the j-th
// previous draw with the j-th current one, although the greedy choice would be the next one (at distance 0).
TEST_F(FrameInterpolationTest, TooManyEdgesFallBackToPairingByPosition) {
  set_frame_interpolation_fps(120);
  std::vector<Draw> previous, current;
  for (uint32_t j = 0; j < 300; ++j) {
    previous.push_back({.key = 6, .x = static_cast<float>(j)});
    current.push_back({.key = 6, .x = static_cast<float>(j + 1)});
  }
  Frame(previous);
  const auto ranges = Frame(current);
  EXPECT_EQ(Diagnostics().matches, 300u);
  for (uint32_t j = 0; j < 300; j += 37) {
    EXPECT_NEAR(Read<Mat3x4>(Copy(ranges[j][0]), kPositionOffset).m[0][3], j + 0.5f, 1e-3) << j;
  }
}

TEST_F(FrameInterpolationTest, MirroredDrawsBlendWithTheMirrorKept) {
  set_frame_interpolation_fps(120);
  Frame({{.key = 12, .x = 0, .degrees = 0, .mirrored = true}});
  const auto ranges = Frame({{.key = 12, .x = 80, .degrees = 40, .mirrored = true}});
  const Mat3x4 position = Read<Mat3x4>(Copy(ranges[0][0]), kPositionOffset);
  const float half = 20 * static_cast<float>(M_PI) / 180;
  EXPECT_NEAR(position.m[0][0], -std::cos(half), 1e-3);
  EXPECT_NEAR(position.m[1][0], -std::sin(half), 1e-3);
  EXPECT_NEAR(position.m[0][1], -std::sin(half), 1e-3);
  EXPECT_NEAR(position.m[0][3], 40, 1e-3);
}

TEST_F(FrameInterpolationTest, ASlotTargetOfZeroStillMatchesButMakesNoCopies) {
  set_frame_interpolation_fps(240);
  for (int window = 0; window < 3; ++window) {
    for (int frame = 0; frame < 60; ++frame) report_producer_paced(frame >= 45);
  }
  report_producer_paced(true);
  Frame({{.key = 13, .x = 0}});
  const auto ranges = Frame({{.key = 13, .x = 10}});
  EXPECT_EQ(Diagnostics().slotTarget, 0u);
  EXPECT_EQ(Diagnostics().matches, 1u);
  EXPECT_EQ(interpolated_frame_count(), 0u);
  for (const gfx::Range& range : ranges[0]) EXPECT_EQ(range, (gfx::Range{0, 0}));
}

TEST_F(FrameInterpolationTest, RecyclingKeepsAtMost4096IndexedRecords) {
  set_frame_interpolation_fps(120);
  begin_frame_interpolation();
  for (int i = 0; i < 4097; ++i) Record({.key = 20u + i, .mask = 0, .indexed = true});
  begin_frame_interpolation();  // recycles the unfinished frame
  EXPECT_EQ(interpolation_state().indexedMatricesPool.size(), 4096u);
}

TEST_F(FrameInterpolationTest, ExtendAddsOnlyNewPairsToTheLastIndexedDraw) {
  set_frame_interpolation_fps(120);
  Frame({{.key = 9, .x = 0, .mask = 0b011, .indexed = true}});
  begin_frame_interpolation();
  const auto ranges = Record({.key = 9, .x = 40, .mask = 0b001, .indexed = true});
  // The merged draw's pair 0 moved on; the record keeps the first matrices of pair 0 and takes pair 1.
  for (size_t i = 0; i < kPnMatrixCount; ++i) {
    const Mat3x4 m = Transform(0, 1000 + 40 + 10.0f * i);
    g_gxState.pnMatrices[i] = {m, NormalOf(m)};
  }
  g_gxState.pnMatrices[1] = {Transform(0, 50), NormalOf(Transform(0, 50))};
  extend_interpolation_draw(0b011);
  finalize_frame_interpolation();
  EXPECT_EQ(Diagnostics().matches, 1u);
  // Pair 0 blends from 0 to 40, pair 1 from 10 to 50.
  EXPECT_FLOAT_EQ(Read<Mat3x4>(Copy(ranges[0]), kPositionOffset).m[0][3], 20);
  EXPECT_FLOAT_EQ(Read<Mat3x4>(Copy(ranges[0]), kPositionOffset + 48).m[0][3], 30);
}
}  // namespace
}  // namespace tessera::gx
