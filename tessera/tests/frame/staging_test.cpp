/*
 * Checks how bytes are appended to staging buffers and how a batch's needs are held against four
 * fixed-size regions. push and map extend a ByteBuffer and return the offset and padded size of
 * what they added. The fit checks tell two failures apart: false means no room at the current
 * fill, while StagingCapacityError means that even an otherwise empty batch could not take the
 * data. The last tests use the process-wide limits and uniform buffer, so a fixture restores the
 * limits.
 */
#include "tessera/frame/staging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tessera::gfx {
namespace {
// Compared word for word, so a change of the library's message must be made here too.
constexpr const char* kNever = "GPU operation exceeds staging capacity including retained EFB data";

struct PushCase {
  // Bytes already in the buffer, which become the offset of the new range.
  uint64_t before;
  uint64_t length;
  uint64_t alignment;
  Range expected;
};

class PushTest : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushTest, AppendsDataThenZeroPadding) {
  const PushCase& c = GetParam();
  ByteBuffer buf;
  buf.append_zeros(c.before);
  uint8_t data[32];
  // The values run from 0xA0 to 0xBF, none of them zero, so data cannot pass for padding.
  for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  const Range range = push(buf, data, c.length, c.alignment);
  EXPECT_EQ(range, c.expected);
  EXPECT_EQ(buf.length, c.expected.offset + c.expected.size);
  EXPECT_EQ(std::memcmp(buf.data + range.offset, data, c.length), 0);
  EXPECT_TRUE(std::all_of(buf.data + range.offset + c.length, buf.data + buf.length, [](uint8_t b) { return b == 0; }));
}

// Alignment pads the size and leaves the offset alone: 10 bytes at offset 10 with alignment 4 take
// 12. An empty push still takes one whole step, and alignment 0 means no padding.
INSTANTIATE_TEST_SUITE_P(Table, PushTest,
                         ::testing::Values(PushCase{0, 10, 256, {0, 256}}, PushCase{256, 10, 256, {256, 256}},
                                           PushCase{0, 10, 0, {0, 10}}, PushCase{10, 10, 4, {10, 12}},
                                           PushCase{12, 0, 256, {12, 256}}, PushCase{7, 0, 0, {7, 0}},
                                           PushCase{0, 32, 16, {0, 32}}));

TEST(StagingMapTest, ReservesWithoutWritingAndZeroesOnlyThePadding) {
  ByteBuffer buf;
  buf.append_zeros(8);
  std::memset(buf.data, 0x55, 8);
  const Range range = map(buf, 6, 4);
  EXPECT_EQ(range, (Range{8, 8}));
  // Of the 8 bytes reserved from offset 8, the first 6 are left to the caller and only 14 and 15
  // are padding.
  EXPECT_EQ(buf.data[14], 0);
  EXPECT_EQ(buf.data[15], 0);
  EXPECT_EQ(buf.data[7], 0x55);
}

TEST(StagingMapTest, WrappedBufferNeverOwnsTheMemory) {
  uint8_t region[16] = {};
  {
    // The inner scope destroys the cursor before the comparison, so the stack array has to outlive
    // it unharmed.
    ByteBuffer cursor(region, sizeof(region));
    push(cursor, "abcd", 4, 8);
    EXPECT_EQ(cursor.length, 8u);
    EXPECT_FALSE(cursor.owned);
  }
  EXPECT_EQ(std::memcmp(region, "abcd\0\0\0\0", 8), 0);
}

TEST(StagingReserveTest, UniformReserveFollowsTheAlignment) {
  // The variable part is 32 times the bytes missing from 48 up to the alignment: 208 for 256, 16
  // for 64, none for 16 or 0.
  EXPECT_EQ(uniform_reserve(256), 12288u);  // 5632 + 32 x 208
  EXPECT_EQ(uniform_reserve(0), 5632u);
  EXPECT_EQ(uniform_reserve(16), 5632u);
  EXPECT_EQ(uniform_reserve(64), 5632u + 32 * 16);
}

TEST(StagingReserveTest, AlignedNeeds) {
  EXPECT_EQ(aligned_need(0, 256), 256u);
  EXPECT_EQ(aligned_need(1, 256), 256u);
  EXPECT_EQ(aligned_need(257, 256), 512u);
  EXPECT_EQ(aligned_need(5, 0), 5u);
  // Rounding this up would wrap past 64 bits to a small number, so it must throw.
  EXPECT_THROW(aligned_need(UINT64_MAX - 2, 256), StagingCapacityError);
  // Capacities are capped to 32 bits and rounded down to a multiple of 4.
  EXPECT_EQ(effective_capacity(0x1'0000'0010), 0xFFFFFFFCu);
  EXPECT_EQ(effective_capacity(0x303), 0x300u);
}

void ExpectNever(const RegionBytes& retained, const RegionBytes& needs) {
  try {
    // The current fill is empty, so the exception can only stem from the sizes, the retained bytes
    // and the needs. A normal return, true or false, is a failure.
    staging_fits(kStagingRegionSizes, 256, retained, {}, needs);
    ADD_FAILURE() << "no exception";
  } catch (const StagingCapacityError& error) {
    EXPECT_STREQ(error.what(), kNever);
  }
}

TEST(StagingSpaceTest, EmptyBatchBounds) {
  const RegionBytes none{};
  EXPECT_TRUE(staging_fits(kStagingRegionSizes, 256, none, none, {0, 0, 0, 0}));
  EXPECT_TRUE(staging_fits(kStagingRegionSizes, 256, none, none, {0x300000, 0, 0x200000, 0x800000}));
  ExpectNever(none, {0x300001, 0, 0, 0});
  // The second region gives up its uniform reserve of 12,288 bytes; the others can be filled to
  // the last byte.
  EXPECT_TRUE(staging_fits(kStagingRegionSizes, 256, none, none, {0, 0x1800000 - uniform_reserve(256), 0, 0}));
  ExpectNever(none, {0, 0x1800000 - uniform_reserve(256) + 1, 0, 0});
  ExpectNever(none, {0, 0, 0, 0x800001});
}

TEST(StagingSpaceTest, FullNowButNotForeverIsFalse) {
  const RegionBytes none{};
  // 0x2FFFF0 + 0x20 passes 0x300000 by 16 bytes, yet 0x20 alone would fit an empty batch, so the
  // answer is false and not an exception.
  EXPECT_FALSE(staging_fits(kStagingRegionSizes, 256, none, {0x2FFFF0, 0, 0, 0}, {0x20, 0, 0, 0}));
  EXPECT_TRUE(staging_fits(kStagingRegionSizes, 256, none, {0x2FFFE0, 0, 0, 0}, {0x20, 0, 0, 0}));
  // A fill already past the usable room (the uniform tail is appended at batch end) is full.
  EXPECT_FALSE(staging_fits(kStagingRegionSizes, 256, none, {0, 0x1800000, 0, 0}, {}));
}

TEST(StagingSpaceTest, RetainedEfbBytesShrinkWhatCanEverFit) {
  const RegionBytes retained{0x100000, 0, 0, 0};
  // The fill already includes the retained bytes: 0x100000 + 0x200000 exactly fills the region,
  // and counting them twice would not fit.
  EXPECT_TRUE(staging_fits(kStagingRegionSizes, 256, retained, {0x100000, 0, 0, 0}, {0x200000, 0, 0, 0}));
  ExpectNever(retained, {0x200001, 0, 0, 0});
  ExpectNever({0x300004, 0, 0, 0}, {});
}

TEST(StagingSpaceTest, CapacityBelowTheUniformReserveNeverFits) {
  // 12,031 is below the reserve of 12,288, so even a batch without needs throws.
  const RegionBytes small{0x300000, 12031, 0x200000, 0x800000};
  EXPECT_THROW(staging_fits(small, 256, {}, {}, {}), StagingCapacityError);
}

// The limits of this process's staging, put back after each test.
class StagingLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_cachedLimits.minUniformBufferOffsetAlignment;
    // Fixed here because the expected sizes below depend on it.
    g_cachedLimits.minUniformBufferOffsetAlignment = 256;
  }
  void TearDown() override {
    set_staging_capacity_limits_for_testing(kStagingRegionSizes);
    g_cachedLimits.minUniformBufferOffsetAlignment = saved_;
  }
  uint32_t saved_ = 0;
};

TEST_F(StagingLimitsTest, TestCapacityReplacesTheLimits) {
  // The second region keeps its full size, as it must still hold the uniform reserve.
  set_staging_capacity_limits_for_testing({64, 0x1800000, 64, 64});
  EXPECT_TRUE(staging_has_space({64, 0, 0, 0}));
  EXPECT_THROW(staging_has_space({65, 0, 0, 0}), StagingCapacityError);
  EXPECT_EQ(staging_high_water(), (RegionBytes{}));
}

TEST_F(StagingLimitsTest, TestCapacityAbovePhysicalSizeChangesNothing) {
  set_staging_capacity_limits_for_testing({64, 0x1800000, 64, 64});
  try {
    // Only the last value is too large, by one byte. The 65-byte need below still throws, so none
    // of the valid values before it was taken over.
    set_staging_capacity_limits_for_testing({0x300000, 0x1800000, 0x200000, 0x800001});
    ADD_FAILURE() << "no exception";
  } catch (const StagingCapacityError& error) {
    EXPECT_STREQ(error.what(), "Test staging capacity exceeds physical buffer");
  }
  EXPECT_THROW(staging_has_space({65, 0, 0, 0}), StagingCapacityError);
}

TEST_F(StagingLimitsTest, UniformWritesUseTheDeviceAlignment) {
  EXPECT_EQ(staging_uniform_bytes(0), 256u);
  EXPECT_EQ(staging_uniform_bytes(300), 512u);
  EXPECT_EQ(align_uniform(48), 256u);
  // The buffer is global and may already hold data, so offsets are checked relative to its length.
  const uint64_t before = g_uniforms.length;
  const Range first = push_uniform("uniform", 7);
  EXPECT_EQ(first, (Range{static_cast<uint32_t>(before), 256}));
  // The copy goes into a new range right behind the first; the returned buffer is a view of those
  // 256 bytes and does not own them.
  const auto [copy, range] = copy_uniform(first);
  EXPECT_EQ(range.offset, first.offset + 256);
  EXPECT_EQ(std::memcmp(g_uniforms.data + range.offset, "uniform", 7), 0);
  EXPECT_EQ(copy.capacity, 256u);
  EXPECT_FALSE(copy.owned);
  g_uniforms.reset();
}
}  // namespace
}  // namespace tessera::gfx
