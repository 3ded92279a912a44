// The replacement cache's byte budget and recency order.
#include <gtest/gtest.h>

#include "tessera/replacement/replacement_cache.h"

namespace tessera::gfx::texture_replacement {
namespace {
// Fills a ReplacementCache with empty textures whose sizes are merely declared, so gigabytes are
// accounted for without being allocated. Both insert and a successful find make a key the most
// recent, and an insert that takes the total past 4 GiB evicts from the oldest end until it fits.
// The constant is 64 bits wide because 4 * kGiB would not fit in 32.
constexpr uint64_t kGiB = uint64_t{1} << 30;

RuntimeTextureKey Key(uint64_t hash) { return {hash, 0, 64, 64, false, 14}; }

TEST(ReplacementCache, LeastRecentlyUsedGoFirstOnceOverFourGiB) {
  ReplacementCache cache;
  cache.insert(Key(1), std::make_shared<TextureRef>(), kGiB);
  cache.insert(Key(2), std::make_shared<TextureRef>(), kGiB);
  cache.insert(Key(3), std::make_shared<TextureRef>(), 2 * kGiB);
  EXPECT_EQ(cache.bytes(), 4 * kGiB) << "exactly the budget evicts nothing";
  EXPECT_EQ(cache.size(), 3u);
  ASSERT_NE(cache.find(Key(1)), nullptr);  // 2 is now the least recently used
  // One byte over the budget is enough: key 2 goes with its 1 GiB, leaving 1 + 2 GiB and the new
  // byte.
  cache.insert(Key(4), std::make_shared<TextureRef>(), 1);
  EXPECT_EQ(cache.find(Key(2)), nullptr);
  EXPECT_NE(cache.find(Key(1)), nullptr);
  EXPECT_NE(cache.find(Key(3)), nullptr);
  EXPECT_NE(cache.find(Key(4)), nullptr);
  EXPECT_EQ(cache.bytes(), 3 * kGiB + 1);
}

TEST(ReplacementCache, AnOversizedTextureEvictsEverythingItselfIncluded) {
  ReplacementCache cache;
  cache.insert(Key(1), std::make_shared<TextureRef>(), kGiB);
  const auto huge = std::make_shared<TextureRef>();
  // Dropping key 1 cannot make room for a texture that is over the budget alone, so the eviction
  // runs on to the new entry.
  cache.insert(Key(2), huge, 4 * kGiB + 1);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_EQ(cache.find(Key(2)), nullptr);
  EXPECT_EQ(huge.use_count(), 1) << "the cache let its reference go; users keep theirs";
}

TEST(ReplacementCache, ReinsertingAKeyReplacesItsBytes) {
  ReplacementCache cache;
  cache.insert(Key(1), std::make_shared<TextureRef>(), 100);
  const auto second = std::make_shared<TextureRef>();
  cache.insert(Key(1), second, 30);
  EXPECT_EQ(cache.size(), 1u);
  // The old 100 bytes must be taken off first; adding alone would give 130.
  EXPECT_EQ(cache.bytes(), 30u);
  EXPECT_EQ(cache.find(Key(1)), second);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
}
}  // namespace
}  // namespace tessera::gfx::texture_replacement
