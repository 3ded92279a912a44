// The arbitrary-mip judgement on RGBA8 chains whose box-filtered references are worked out by hand.
#include "tessera/decoding/arb_mip_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "log_capture.h"

namespace tessera::gfx {
namespace {
// Levels given as one value per level, repeated over every byte of the level.
std::vector<uint8_t> UniformChain(uint32_t width, uint32_t height, const std::vector<uint8_t>& values) {
  std::vector<uint8_t> bytes;
  for (size_t level = 0; level < values.size(); ++level) {
    const size_t texels = size_t{std::max(width >> level, 1u)} * std::max(height >> level, 1u);
    bytes.insert(bytes.end(), texels * 4, values[level]);
  }
  return bytes;
}

bool Check(uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes, uint32_t mipCount) {
  return arb_mip_check(width, height, mipCount, {bytes.data(), bytes.size()});
}

struct ChainCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> level0;  // one value per texel, repeated over its four channels
  std::vector<uint8_t> laterLevels;
  bool arbitrary;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ArbMipChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ArbMipChainTest, Judges) {
  const ChainCase& c = GetParam();
  std::vector<uint8_t> bytes;
  for (uint8_t value : c.level0) bytes.insert(bytes.end(), 4, value);
  bytes.insert(bytes.end(), c.laterLevels.begin(), c.laterLevels.end());
  testing::ScopedLogCapture capture;
  EXPECT_EQ(Check(c.width, c.height, bytes, 2), c.arbitrary);
  EXPECT_TRUE(capture.lines().empty());
}

// 2 x 2 of 10, 20, 30, 40 reduces to (100 + 2) >> 2 = 25. 3 x 1 of 10, 30, 200 reduces to
// (10 + 30 + 10 + 30 + 2) >> 2 = 20: the last column and the missing row repeat the edge.
// A difference of 39 in every byte scores 39 x 0.390625 = 15.23, one of 38 scores 14.84; a difference of k in one
// byte of four scores k / 2 x 0.390625, above 15 from k = 77.
INSTANTIATE_TEST_SUITE_P(
    Chains, ArbMipChainTest,
    ::testing::Values(ChainCase{"BoxFilteredIsPlain", 2, 2, {10, 20, 30, 40}, {25, 25, 25, 25}, false},
                      ChainCase{"OffBy39IsArbitrary", 2, 2, {10, 20, 30, 40}, {64, 64, 64, 64}, true},
                      ChainCase{"OffBy38IsPlain", 2, 2, {10, 20, 30, 40}, {63, 63, 63, 63}, false},
                      ChainCase{"EdgeClampedIsPlain", 3, 1, {10, 30, 200}, {20, 20, 20, 20}, false},
                      ChainCase{"EdgeClampedOffBy39IsArbitrary", 3, 1, {10, 30, 200}, {59, 59, 59, 59}, true},
                      ChainCase{"OneChannelOffBy76IsPlain", 2, 2, {10, 20, 30, 40}, {25, 25, 25, 101}, false},
                      ChainCase{"OneChannelOffBy77IsArbitrary", 2, 2, {10, 20, 30, 40}, {25, 25, 25, 102}, true}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// The reference of level 2 comes from the reference of level 1, never from the stored level 1: a stored
// level 1 off by 39 and a level 2 equal to the base scores (15.23 + 0) / 2.
TEST(ArbMipCheckTest, ReferencesChainFromTheBaseLevel) {
  const std::vector<uint8_t> bytes = UniformChain(4, 4, {100, 139, 100});
  EXPECT_FALSE(Check(4, 4, bytes, 3));
  EXPECT_TRUE(Check(4, 4, UniformChain(4, 4, {100, 139, 139}), 3));
}

TEST(ArbMipCheckTest, SizeProblemsGiveFalseWithAWarning) {
  testing::ScopedLogCapture capture;
  const std::vector<uint8_t> bytes = UniformChain(2, 2, {0, 255, 255});
  EXPECT_FALSE(Check(2, 2, bytes, 1));
  EXPECT_FALSE(Check(2, 2, bytes, 3));
  EXPECT_FALSE(arb_mip_check(2, 2, 2, {bytes.data(), 19}));
  EXPECT_TRUE(arb_mip_check(2, 2, 2, {bytes.data(), 20}));
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[0].message, "arb_mip_check: mip count 3 exceeds the 2 levels supported by 2x2");
  EXPECT_EQ(capture.lines()[1].message, "arb_mip_check: expected at least 20 bytes, got 19");
}
}  // namespace
}  // namespace tessera::gfx
