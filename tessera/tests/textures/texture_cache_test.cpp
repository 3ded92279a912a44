// The texture caches without a device: TLUT dependencies, evictions, revisions and sweeps.
#include <gtest/gtest.h>

#include <memory>

#include "tessera/gx/gx_state.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx {
namespace {
std::shared_ptr<gfx::TextureRef> FakeTexture() { return std::make_shared<gfx::TextureRef>(); }

// Starts from the default map so that only the id and version differ between test objects.
GXTexObj_ Object(uint32_t id) {
  GXTexObj_ obj = default_tex_map();
  obj.id = id;
  obj.version = 1;
  return obj;
}

class TextureCacheTest : public ::testing::Test {
 protected:
  // The caches and g_gxState are shared by the whole process, so each test starts with empty
  // caches and puts back the map and TLUT slots, whose flags evictions change.
  void SetUp() override { clear_texture_caches(); }
  void TearDown() override {
    clear_texture_caches();
    for (GXTexObj_& map : g_gxState.texMaps) map = default_tex_map();
    for (TlutState& tlut : g_gxState.tluts) tlut = {};
  }
  TextureCaches& c = texture_caches();
};

// The third argument of store_cached_texture is the TLUT id the texture was converted with, 0 for
// none. A texture may be listed under one TLUT at a time, or evicting the old TLUT would drop a
// texture that no longer uses it.
TEST_F(TextureCacheTest, ConvertingWithAnotherTlutMovesTheDependency) {
  store_cached_texture(Object(5), FakeTexture(), 3, 1);
  ASSERT_TRUE(c.tlutObjectCaches.contains(3));
  EXPECT_TRUE(c.tlutObjectCaches[3].dependentTexObjs.contains(5));
  store_cached_texture(Object(5), FakeTexture(), 4, 1);
  // TLUT 3 held nothing else: its cache is gone.
  EXPECT_FALSE(c.tlutObjectCaches.contains(3));
  EXPECT_TRUE(c.tlutObjectCaches[4].dependentTexObjs.contains(5));
  EXPECT_EQ(c.textureObjectCaches[5].tlutObjectId, 4u);

  // With a palette texture of its own, entry 4 has a reason to stay after its last dependent
  // leaves, unlike entry 3 above.
  c.tlutObjectCaches[4].texture = FakeTexture();
  store_cached_texture(Object(5), FakeTexture(), 0, 0);
  EXPECT_TRUE(c.tlutObjectCaches.contains(4)) << "a TLUT cache with a palette texture stays";
  EXPECT_TRUE(c.tlutObjectCaches[4].dependentTexObjs.empty());

  store_cached_texture(Object(0), FakeTexture(), 0, 0);
  EXPECT_FALSE(c.textureObjectCaches.contains(0)) << "object id 0 is never cached";
}

// The eviction follows a chain: TLUT 7 lists texture object 11, whose recorded key leads to the
// palette source entry. All of these must go, or a later lookup could return colours from the
// destroyed palette.
TEST_F(TextureCacheTest, DestroyingATlutForgetsItsTexturesAndMarksItsSlots) {
  const StaticPaletteTextureKey key{this, 8, 8, 1, 9, 1, &c, 2, 16, 1};
  store_cached_texture(Object(11), FakeTexture(), 7, 1);
  c.staticPaletteTextureSourceCache[key].texture = FakeTexture();
  record_tex_obj_palette_source_key(11, key);
  // Two slots with different ids show that only the slot holding the evicted TLUT gets flag 0x80.
  g_gxState.tluts[2].id = 7;
  g_gxState.tluts[5].id = 8;

  evict_tlut_object(7);
  EXPECT_FALSE(c.textureObjectCaches.contains(11));
  EXPECT_FALSE(c.staticPaletteTextureSourceCache.contains(key));
  EXPECT_FALSE(c.texObjPaletteSourceKeys.contains(11));
  EXPECT_FALSE(c.tlutObjectCaches.contains(7));
  EXPECT_EQ(g_gxState.tluts[2].flags & 0x80, 0x80);
  EXPECT_EQ(g_gxState.tluts[5].flags & 0x80, 0);
}

TEST_F(TextureCacheTest, EvictingATextureObjectDropsItsSourceAndTheFrontCache) {
  const StaticTextureKey key{this, 4, 4, 1, 6, 1};
  store_cached_texture(Object(9), FakeTexture(), 0, 0);
  c.staticTextureSourceCache[key].texture = FakeTexture();
  record_tex_obj_source_key(9, key);
  // The front cache holds its own key and texture reference, so erasing the source entry alone
  // would leave the texture alive and reachable here.
  c.staticSourceFrontCache[3] = {1, 3, 1, key, FakeTexture()};
  g_gxState.texMaps[1].id = 9;

  evict_texture_object(9);
  EXPECT_FALSE(c.textureObjectCaches.contains(9));
  EXPECT_FALSE(c.staticTextureSourceCache.contains(key));
  EXPECT_FALSE(c.texObjSourceKeys.contains(9));
  // The memo slot is the low three bits of the id: 9 & 7 = 1.
  EXPECT_EQ(c.texObjSourceKeyMemo[9 & 7].id, 0u);
  EXPECT_EQ(c.staticSourceFrontCache[3].valid, 0);
  EXPECT_EQ(c.staticSourceFrontCache[3].texture, nullptr);
  EXPECT_EQ(g_gxState.texMaps[1].flags & 0x80, 0x80);

  evict_texture_object(1234);  // unknown: nothing happens
}

TEST_F(TextureCacheTest, InvalidationsWithoutActivityAdvanceTheRevisionOnce) {
  invalidate_static_texture_cache();  // takes up what earlier tests stored
  const uint64_t start = c.staticTextureCacheValidationRevision;
  invalidate_static_texture_cache();
  EXPECT_EQ(c.staticTextureCacheValidationRevision, start) << "nothing stored since the last revision";
  // A store counts as activity, so the first of the two calls below advances the revision and
  // clears the resolve records; the second finds nothing new and leaves it alone.
  store_cached_texture(Object(1), FakeTexture(), 0, 0);
  c.lastTextureResolveIdentityValid[2] = 1;
  c.lastNoCopyResolveRevision[2] = 5;
  invalidate_static_texture_cache();
  invalidate_static_texture_cache();
  EXPECT_EQ(c.staticTextureCacheValidationRevision, start + 1);
  EXPECT_EQ(c.lastTextureResolveIdentityValid[2], 0);
  EXPECT_EQ(c.lastNoCopyResolveRevision[2], 0u);
}

TEST_F(TextureCacheTest, TheSixtyFourthRevisionSweepsOldTextureObjects) {
  // 63 + 192 = 255, so the next revision is 256. Ids 1 to 200 get revision 126 and the other 900
  // get 246; the sweep drops the first group, 130 revisions old, and keeps the second, 10 old.
  c.staticTextureCacheValidationRevision = 63 + 64 * 3;  // the next one is a multiple of 64
  const uint64_t next = c.staticTextureCacheValidationRevision + 1;
  for (uint32_t id = 1; id <= 1100; ++id) {
    store_cached_texture(Object(id), FakeTexture(), 0, 0);
    // Set after the store, so that the entry's age is the one chosen here.
    c.textureObjectCaches[id].revision = id <= 200 ? next - 130 : next - 10;
  }
  invalidate_static_texture_cache();
  ASSERT_EQ(c.staticTextureCacheValidationRevision % 64, 0u);
  EXPECT_EQ(c.textureObjectCaches.size(), 900u);
  EXPECT_FALSE(c.textureObjectCaches.contains(200));
  EXPECT_TRUE(c.textureObjectCaches.contains(201));
}

// Once the counter wraps, stamps from before it can no longer be ordered against new ones, so
// everything is emptied. The count restarts at 1, not 0, the value that a cleared
// lastNoCopyResolveRevision holds.
TEST_F(TextureCacheTest, ARevisionWrapEmptiesEveryCache) {
  store_cached_texture(Object(1), FakeTexture(), 2, 1);
  c.staticTextureSourceCache[StaticTextureKey{this, 1, 1, 1, 6, 1}].texture = FakeTexture();
  c.textureResolveIdentityCache[7].valid = 1;
  c.staticTextureCacheValidationRevision = ~uint64_t{0};
  invalidate_static_texture_cache();
  EXPECT_EQ(c.staticTextureCacheValidationRevision, 1u);
  EXPECT_TRUE(c.textureObjectCaches.empty());
  EXPECT_TRUE(c.tlutObjectCaches.empty());
  EXPECT_TRUE(c.staticTextureSourceCache.empty());
  EXPECT_EQ(c.textureResolveIdentityCache[7].valid, 0);
}

TEST_F(TextureCacheTest, SizePruningKeepsTexturesHeldElsewhere) {
  // This local is a second owner of the first texture, while the map alone owns the other one;
  // pruning may only drop the latter.
  const auto held = FakeTexture();
  c.staticTextureSourceCache[StaticTextureKey{this, 1, 1, 1, 6, 1}].texture = held;
  c.staticTextureSourceCache[StaticTextureKey{this, 2, 2, 1, 6, 1}].texture = FakeTexture();
  prune_static_sources();
  ASSERT_EQ(c.staticTextureSourceCache.size(), 1u);
  EXPECT_EQ(c.staticTextureSourceCache.begin()->second.texture, held);
}
}  // namespace
}  // namespace tessera::gx
