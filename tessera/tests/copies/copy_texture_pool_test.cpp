// The copy-texture pool on a real device: reuse of textures only the pool holds, at most three per key in use.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "renderer_session.h"
#include "tessera/copies/copy_texture_pool.h"
#include "tessera/frame/frame.h"

namespace tessera::gx {
namespace {
class CopyTexturePoolTest : public testing::RendererSession {
 protected:
  // The pool outlives a single test, and the exact sizes expected below hold only if each test
  // starts with it empty.
  void TearDown() override { prune_copy_texture_pool(nullptr); }
  int destination_ = 0;
  // The address of destination_ merely identifies the copy; no test reads or writes the integer.
  const GXState::CopyTextureKey key_{&destination_, 8, 8, 6};
};

TEST_F(CopyTexturePoolTest, ATextureOnlyThePoolHoldsIsHandedOutAgain) {
  // Declared before the textures, the guard is destroyed after them, so their references are
  // dropped with the mutex still held.
  std::lock_guard gpu(renderer_gpu_mutex());
  auto first = acquire_copy_texture(key_, 8, 8, 6);
  // A raw pointer keeps no reference, so the reset below leaves the pool as the only holder.
  const gfx::TextureRef* address = first.get();
  auto second = acquire_copy_texture(key_, 8, 8, 6);
  EXPECT_NE(second.get(), address) << "the first is still in use";
  first.reset();
  EXPECT_EQ(acquire_copy_texture(key_, 8, 8, 6).get(), address);
  EXPECT_EQ(copy_texture_pool_size(), 2u);
}

TEST_F(CopyTexturePoolTest, AtMostThreeTexturesOfAKeyArePooled) {
  std::lock_guard gpu(renderer_gpu_mutex());
  auto a = acquire_copy_texture(key_, 8, 8, 6);
  auto b = acquire_copy_texture(key_, 8, 8, 6);
  auto c = acquire_copy_texture(key_, 8, 8, 6);
  // With three textures in use the fourth request still succeeds, but its texture stays outside
  // the pool.
  auto d = acquire_copy_texture(key_, 8, 8, 6);
  EXPECT_EQ(copy_texture_pool_size(), 3u);
  d.reset();  // never pooled: gone
  EXPECT_EQ(copy_texture_pool_size(), 3u);
}

TEST_F(CopyTexturePoolTest, FreeTexturesOfAnotherSizeLeaveThePoolAndPruningDropsAnAddress) {
  std::lock_guard gpu(renderer_gpu_mutex());
  auto held = acquire_copy_texture(key_, 8, 8, 6);
  acquire_copy_texture(key_, 8, 8, 6);  // pooled, held by nobody else
  // The key is unchanged and only the requested size differs, which is what makes the free 8 x 8
  // texture stale.
  auto bigger = acquire_copy_texture(key_, 16, 16, 6);
  EXPECT_EQ(bigger->size.width, 16u);
  EXPECT_EQ(copy_texture_pool_size(), 2u) << "the free 8 x 8 one went, the held one stays";
  int other = 0;
  auto kept = acquire_copy_texture({&other, 8, 8, 6}, 8, 8, 6);
  // The pool holds three textures here; held and bigger share this address and go, leaving kept.
  prune_copy_texture_pool(&destination_);
  EXPECT_EQ(copy_texture_pool_size(), 1u);
  EXPECT_NE(held, nullptr) << "pruning drops only the pool's references";
}
}  // namespace
}  // namespace tessera::gx
