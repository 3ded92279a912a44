// Copy-texture keys, the format compatibility table, sampled marks and evictions, the XFB line helpers.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "gx_bytes.h"
#include "tessera/copies/copy_mapping.h"
#include "tessera/copies/copy_texture_pool.h"
#include "tessera/copies/copy_textures.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/gx/gx_state.h"
#include "tessera/textures/GXTexture.h"

namespace tessera::gx {
namespace {
using testing::Bp;
using testing::FifoBytes;

GXTexObj_ TexObjAt(const void* data, uint32_t width, uint32_t height, uint32_t format) {
  GXTexObj_ obj = default_tex_map();
  obj.data = data;
  obj.width = width;
  obj.height = height;
  obj.format = format;
  return obj;
}

// A copy record with a texture object of no GPU resources, registered in both maps as GXCopyTex leaves it.
CopyTextureRef& AddCopy(const void* address, uint32_t width, uint32_t height, uint32_t format) {
  CopyTextureRef ref;
  ref.texture = std::make_shared<gfx::TextureRef>();
  ref.width = width;
  ref.height = height;
  ref.format = format;
  ref.copyCount = 1;
  g_gxState.copyTextures[address] = ref;
  return g_gxState.copyTextureCache[{address, width, height, format}] = ref;
}

class CopyTrackingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_gxState.copyTextures.clear();
    g_gxState.copyTextureCache.clear();
  }
  alignas(32) uint8_t destination_[64]{};
};

struct Compat {
  uint32_t copy, texture;
  bool accepted;
};
class CopyFormatCompat : public ::testing::TestWithParam<Compat> {};
TEST_P(CopyFormatCompat, FollowsTheTable) {
  EXPECT_EQ(copy_format_accepts(GetParam().copy, GetParam().texture), GetParam().accepted)
      << "copy " << GetParam().copy << " as " << GetParam().texture;
}
INSTANTIATE_TEST_SUITE_P(
    Table, CopyFormatCompat,
    ::testing::Values(Compat{19, 3, true}, Compat{35, 3, true}, Compat{43, 3, true}, Compat{44, 3, true},
                      Compat{22, 6, true}, Compat{38, 6, true}, Compat{32, 0, true}, Compat{34, 2, true},
                      Compat{39, 1, true}, Compat{40, 1, true}, Compat{41, 39, true}, Compat{42, 39, true},
                      Compat{40, 40, true}, Compat{17, 17, true}, Compat{17, 1, false}, Compat{40, 3, false},
                      Compat{6, 22, false}, Compat{3, 19, false}, Compat{4, 6, false}, Compat{1, 40, false}));

TEST_F(CopyTrackingTest, AnR8CopyStandsForAnI8ObjectOfItsSizeOnly) {
  const CopyTextureRef& copy = AddCopy(destination_, 320, 240, 40);
  EXPECT_TRUE(copy_ref_matches_texobj(copy, TexObjAt(destination_, 320, 240, 1)));
  EXPECT_FALSE(copy_ref_matches_texobj(copy, TexObjAt(destination_, 160, 120, 1)));
  // The exact-key lookup needs the copy's own format; the address map is where compatibility helps.
  EXPECT_EQ(find_cached_copy_texture(destination_, TexObjAt(destination_, 320, 240, 1)), nullptr);
  CopyTextureRef* exact = find_cached_copy_texture(destination_, TexObjAt(destination_, 320, 240, 40));
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->sampled, 1);
  EXPECT_EQ(g_gxState.copyTextures[destination_].sampled, 1) << "both maps agree";

  CopyTextureRef empty = copy;
  empty.texture.reset();
  EXPECT_FALSE(copy_ref_matches_texobj(empty, TexObjAt(destination_, 320, 240, 40)));
}

TEST_F(CopyTrackingTest, SizeAndFormatComeFromImage0WhenTheFieldsAreUnset) {
  GXTexObj_ obj;
  GXInitTexObj(&obj, destination_, 64, 32, 40, 0, 0, false);
  obj.width = obj.height = 0;
  obj.format = 0xFFFFFFFF;  // image 0 keeps only the low four format bits
  EXPECT_EQ(effective_width(obj), 64u);
  EXPECT_EQ(effective_height(obj), 32u);
  EXPECT_EQ(effective_format(obj), 40u & 0xF);
}

TEST_F(CopyTrackingTest, EvictionDropsEveryRecordOfTheAddressAndAdvancesTheRevisionOnce) {
  AddCopy(destination_, 16, 16, 40);
  AddCopy(destination_, 16, 16, 6);  // the address map keeps only this later one
  AddCopy(destination_ + 32, 8, 8, 6);
  ASSERT_EQ(g_gxState.copyTextureCache.size(), 3u);
  const uint64_t before = copy_texture_state_revision();
  evict_copy_texture(destination_);
  EXPECT_EQ(copy_texture_state_revision(), before + 1);
  EXPECT_EQ(g_gxState.copyTextures.count(destination_), 0u);
  EXPECT_EQ(g_gxState.copyTextureCache.size(), 1u);
  EXPECT_EQ(g_gxState.copyTextures.count(destination_ + 32), 1u);

  evict_copy_texture(destination_);  // nothing left there: the revision stays
  EXPECT_EQ(copy_texture_state_revision(), before + 1);
}

TEST_F(CopyTrackingTest, DestroyCopyTexOfNullWritesNothing) {
  fifo::init();
  GXDestroyCopyTex(nullptr);
  EXPECT_TRUE(FifoBytes().empty());
}

TEST(CopyMapping, TextureCopySourcesScaleToRenderPixels) {
  const CopyMapping doubled = copy_mapping(0, {640, 528}, {1280, 1056});
  ASSERT_TRUE(doubled.mapped);
  const TexCopySource source = map_tex_copy_source({3, 2, 5, 10}, doubled);
  EXPECT_EQ((std::array{source.rect.x, source.rect.y, source.rect.width, source.rect.height}),
            (std::array{6, 4, 10, 20}));
  EXPECT_EQ(source.sourceRect.x, 6.0f);
  EXPECT_EQ(source.sourceRect.w, 20.0f);
  // 1.5 times: x 1 lands on 1.5 and rounds away from zero to 2; the right edge 3 leaves a width of 1.
  const TexCopySource half = map_tex_copy_source({1, 0, 1, 1}, copy_mapping(0, {640, 480}, {960, 720}));
  EXPECT_EQ(half.rect.x, 2);
  EXPECT_EQ(half.rect.width, 1);
  EXPECT_EQ(half.sourceRect.x, 1.5f);
  EXPECT_EQ(half.sourceRect.z, 1.5f);
  // Policy 2, or a size not known yet: logical values stand.
  for (const CopyMapping& none : {copy_mapping(2, {640, 528}, {1280, 1056}), copy_mapping(0, {0, 0}, {1280, 1056})}) {
    EXPECT_FALSE(none.mapped);
    EXPECT_EQ(map_tex_copy_source({3, 2, 5, 10}, none).rect.x, 3);
  }
  EXPECT_EQ(map_copy_length(1, 1, 640), 1u) << "never 0";
  EXPECT_EQ(map_copy_length(320, 1280, 640), 640u);
}

TEST(FormatNames, NamedValuesAndTheNumberedForm) {
  EXPECT_EQ(gfx::format_as(1), "GX_TF_I8");
  EXPECT_EQ(gfx::format_as(40), "GX_CTF_R8");
  EXPECT_EQ(gfx::format_as(70), "GX_TF_RGBA8_PC");
  EXPECT_EQ(gfx::format_as(9), "GXTexFmt(9)");
  EXPECT_EQ(gfx::format_as(255), "GXTexFmt(255)");
  EXPECT_EQ(fmt::format("[{:>10}]", gfx::GX_TF_CMPR), "[GX_TF_CMPR]");
  EXPECT_EQ(fmt::format("[{:<12}]", gfx::GXTexFmt{10}), "[GXTexFmt(10)]");
  EXPECT_EQ(fmt::format("[{:>8}]", gfx::GX_TF_I8), "[GX_TF_I8]");
  EXPECT_EQ(fmt::format("[{:>10}]", gfx::GX_TF_I4), "[  GX_TF_I4]");
}

struct XfbCase {
  uint16_t efbHeight;
  float yScale;
  uint32_t lines;
};
class XfbLines : public ::testing::TestWithParam<XfbCase> {};
TEST_P(XfbLines, CountsFromTheNineBitScale) {
  EXPECT_EQ(GXGetNumXfbLines(GetParam().efbHeight, GetParam().yScale), GetParam().lines);
}
// 1.0: s 256, 479 * 256 / 256 + 1. 2.0: s 128, 239 * 256 / 128 + 1. 1.5: s 170 (odd part 85), 479 * 256 / 170 + 1
// = 722, and 85 does not divide 480; 170 lines: 254 + 1, plus 1 as 85 divides 170. 0.5 and 300 give s 0: one line per EFB line instead of a division by 0.
INSTANTIATE_TEST_SUITE_P(Cases, XfbLines,
                         ::testing::Values(XfbCase{480, 1.0f, 480}, XfbCase{240, 2.0f, 479},
                                           XfbCase{480, 1.5f, 722}, XfbCase{170, 1.5f, 256},
                                           XfbCase{528, 4.0f, 1024}, XfbCase{480, 0.5f, 480},
                                           XfbCase{100, 300.0f, 100}, XfbCase{0, 1.0f, 0}));

TEST(YScale, FactorSearchAndItsZeroGuards) {
  EXPECT_EQ(GXGetYScaleFactor(480, 480), 1.0f);
  // 2.0 gives 479 lines; 481/240 already gives 482, so the search stays below 480.
  EXPECT_EQ(GXGetYScaleFactor(240, 480), 2.0f);
  EXPECT_EQ(GXGetYScaleFactor(0, 480), 1.0f);
  // Scale 1024 has a 0 register: counted as one line per EFB line rather than divided by.
  EXPECT_EQ(GXGetYScaleFactor(1, 1024), 1024.0f);
}

TEST(YScale, SetDispCopyYScaleSendsTheRegisterAndCountsTheSourceLines) {
  fifo::init();
  GXSetDispCopySrc(0, 0, 640, 480);
  fifo::clear_buffer();
  EXPECT_EQ(GXSetDispCopyYScale(1.0f), 480u);
  EXPECT_EQ(FifoBytes(), Bp(0x4E000100));
  fifo::clear_buffer();
  EXPECT_EQ(GXSetDispCopyYScale(0.5f), 480u);
  EXPECT_EQ(FifoBytes(), Bp(0x4E000000));
  fifo::init();
}
}  // namespace
}  // namespace tessera::gx
