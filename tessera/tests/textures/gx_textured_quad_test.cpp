// Textured quads through the whole path (texture objects, resolution, bind groups, pipelines): an 8 x 8 texture
// drawn nearest-filtered over 64 x 64 pixels, against the texel image it was encoded from; and the same path with
// texture replacement on: a replacement file drawn in place of the texture, and dumps of the textures drawn.
#include <xxhash.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

#include "frame_capture_support.h"
#include "gx_draw_support.h"
#include "png_fixture.h"
#include "renderer_session.h"
#include "replacement_support.h"
#include "textured_frame_support.h"
#include "tessera/copies/copy_textures.h"
#include "tessera/core/gx_texture_ids.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/frame/render_pass.h"
#include "tessera/frame/render_target_size.h"
#include "tessera/gx/gx_immediate.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_lighting.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_texgen.h"
#include "tessera/gx/gx_transform.h"
#include "tessera/gx/gx_vertex_desc.h"
#include "tessera/replacement/dds_file.h"
#include "tessera/textures/GXTexture.h"
#include "tessera/textures/texture_cache.h"

namespace tessera::gx {
namespace {
using testing::Rgb;

constexpr uint32_t kSize = 8;     // texels per side
constexpr uint32_t kScale = 8;    // pixels per texel
constexpr uint32_t kQuad = kSize * kScale;

struct Texel {
  uint8_t r, g, b;
};
using TexelImage = std::function<Texel(uint32_t x, uint32_t y)>;

alignas(32) std::array<uint8_t, 512> g_texels{};
alignas(32) std::array<uint8_t, 64> g_palette{};

void DrawQuad() { testing::DrawTexturedQuad(0, 0, kQuad); }

void LoadTexture(uint32_t format, uint32_t tlut = 0) {
  GXTexObj obj;
  if (format == 9) {
    GXInitTexObjCI(&obj, g_texels.data(), kSize, kSize, format, 0, 0, false, tlut);
  } else {
    GXInitTexObj(&obj, g_texels.data(), kSize, kSize, format, 0, 0, false);
  }
  GXInitTexObjLOD(&obj, 0, 0, 0, 0, 0, false, false, 0);  // nearest, one level
  GXLoadTexObj(&obj, 0);
}

// Writes texel (x, y) of an image of blocks bw x bh with bytesPerTexel, row-major inside a block.
template <typename Put>
void ForEachBlockTexel(uint32_t bw, uint32_t bh, uint32_t blockBytes, Put put) {
  uint32_t block = 0;
  for (uint32_t by = 0; by < kSize; by += bh) {
    for (uint32_t bx = 0; bx < kSize; bx += bw, ++block) {
      for (uint32_t i = 0; i < bw * bh; ++i) put(bx + i % bw, by + i / bw, block * blockBytes, i);
    }
  }
}

Texel Pattern(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x * 32 + 3), static_cast<uint8_t>(y * 32 + 7), static_cast<uint8_t>((x ^ y) * 30)};
}

// RGBA8, opaque: 4 x 4 blocks of 64 bytes, alpha and red pairs, then green and blue pairs.
void FillRgba8(uint8_t* texels, const TexelImage& image) {
  ForEachBlockTexel(4, 4, 64, [&](uint32_t x, uint32_t y, uint32_t at, uint32_t i) {
    const Texel t = image(x, y);
    texels[at + 2 * i] = 255;
    texels[at + 2 * i + 1] = t.r;
    texels[at + 32 + 2 * i] = t.g;
    texels[at + 32 + 2 * i + 1] = t.b;
  });
}

void FillRgba8Pattern() { FillRgba8(g_texels.data(), Pattern); }

// I8 of the pattern's red: 8 x 4 blocks of one intensity byte each.
void FillI8Pattern() {
  ForEachBlockTexel(8, 4, 32, [](uint32_t x, uint32_t y, uint32_t at, uint32_t i) {
    g_texels[at + i] = Pattern(x, y).r;
  });
}

uint16_t Rgb565(const Texel& t) { return static_cast<uint16_t>((t.r >> 3) << 11 | (t.g >> 2) << 5 | (t.b >> 3)); }
Texel Expand565(uint16_t c) {
  const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
          static_cast<uint8_t>(b << 3 | b >> 2)};
}

class TexturedQuadTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    RendererSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    register_host_range(g_texels.data(), g_texels.size());
    register_host_range(g_palette.data(), g_palette.size());
    testing::BeginTexturedFrame();
  }
  void TearDown() override {
    clear_texture_caches();
    clear_host_ranges();
  }
  // The quad shows `image`, `texels` x `texels` texels over its 64 x 64 pixels.
  static void Expect(const TexelImage& image, uint32_t texels = kSize) {
    const testing::CapturedImage captured = testing::EndFrameCapturedImage();
    testing::ExpectImage(captured, [&](uint32_t x, uint32_t y) {
      if (x >= kQuad || y >= kQuad) return Rgb{0, 0, 0};
      const Texel t = image(x * texels / kQuad, y * texels / kQuad);
      return Rgb{t.r, t.g, t.b};
    });
  }
};

TEST_F(TexturedQuadTest, Rgba8) {
  FillRgba8Pattern();
  LoadTexture(6);
  DrawQuad();
  Expect(Pattern);
}

TEST_F(TexturedQuadTest, I8) {
  FillI8Pattern();
  LoadTexture(1);
  DrawQuad();
  Expect([](uint32_t x, uint32_t y) {
    const uint8_t i = Pattern(x, y).r;
    return Texel{i, i, i};
  });
}

// Texture coordinates of component type 5 (the colours' RGBA8) from an indexed array are their leading bytes as
// unorm values: 0 and 255 at the corners draw the whole texture with two components, its first row with one.
TEST_F(TexturedQuadTest, IndexedCoordinatesOfComponentType5AreTheirLeadingUnormBytes) {
  alignas(32) static constexpr std::array<uint8_t, 16> kCorners{0, 0, 9, 9, 255, 0, 9, 9, 255, 255, 9, 9, 0, 255, 9, 9};
  register_host_range(kCorners.data(), kCorners.size());
  FillRgba8Pattern();
  for (const GXCompCnt count : {static_cast<GXCompCnt>(1), static_cast<GXCompCnt>(0)}) {
    SCOPED_TRACE(count);
    if (count == 0) testing::BeginTexturedFrame();
    LoadTexture(6);
    GXSetVtxDesc(GX_VA_TEX0, GX_INDEX8);
    GXSetVtxAttrFmt(0, GX_VA_TEX0, count, static_cast<GXCompType>(5), 0);
    GXSetArray(GX_VA_TEX0, kCorners.data(), kCorners.size(), 4, false);
    GXBegin(GX_QUADS, 0, 4);
    const float corners[4][2] = {{0, 0}, {kQuad, 0}, {kQuad, kQuad}, {0, kQuad}};
    for (uint8_t i = 0; i < 4; ++i) {
      GXPosition3f32(corners[i][0], corners[i][1], -0.5f);
      GXTexCoord1x8(i);
    }
    GXEnd();
    Expect([count](uint32_t x, uint32_t y) { return Pattern(x, count == 0 ? 0 : y); });
  }
}

TEST_F(TexturedQuadTest, CmprEndpointColours) {
  // One 8 x 8 block: four 4 x 4 sub-blocks (left to right, top to bottom) of two big-endian RGB565 colours with
  // c0 > c1 and 2-bit indices, the first texel in the top bits; only indices 0 and 1, the exact endpoints.
  const std::array<std::array<uint16_t, 2>, 4> colours{{{0xF800, 0x001F}, {0x07E0, 0x0010}, {0xFFFF, 0x8410},
                                                        {0xABCD, 0x1234}}};
  for (uint32_t sub = 0; sub < 4; ++sub) {
    uint8_t* at = g_texels.data() + sub * 8;
    at[0] = colours[sub][0] >> 8;
    at[1] = colours[sub][0] & 0xFF;
    at[2] = colours[sub][1] >> 8;
    at[3] = colours[sub][1] & 0xFF;
    for (uint32_t row = 0; row < 4; ++row) {
      uint8_t bits = 0;
      for (uint32_t col = 0; col < 4; ++col) bits |= ((row + col + sub) & 1) << (6 - 2 * col);
      at[4 + row] = bits;
    }
  }
  LoadTexture(14);
  DrawQuad();
  Expect([&](uint32_t x, uint32_t y) {
    const uint32_t sub = (y / 4) * 2 + x / 4;
    return Expand565(colours[sub][((y % 4) + (x % 4) + sub) & 1]);
  });
}

// C8 indices (x + 3 y) mod 16 into a palette of `entries` RGB565 colours (only the first 16 are used), loaded
// into TLUT slot 0.
void LoadC8WithPalette(uint16_t entries) {
  for (uint32_t k = 0; k < entries; ++k) {
    const uint16_t c = Rgb565(Pattern(k % 8, k / 8 * 3));
    g_palette[2 * k] = c >> 8;
    g_palette[2 * k + 1] = c & 0xFF;
  }
  ForEachBlockTexel(8, 4, 32, [](uint32_t x, uint32_t y, uint32_t at, uint32_t i) {
    g_texels[at + i] = static_cast<uint8_t>((x + 3 * y) % 16);
  });
  GXTlutObj tlut;
  GXInitTlutObj(&tlut, g_palette.data(), 1, entries);  // GX_TL_RGB565
  GXLoadTlut(&tlut, 0);
  LoadTexture(9, 0);
}

TEST_F(TexturedQuadTest, C8ThroughAnRgb565Tlut) {
  LoadC8WithPalette(16);
  DrawQuad();
  Expect([](uint32_t x, uint32_t y) {
    const uint32_t k = (x + 3 * y) % 16;
    return Expand565(Rgb565(Pattern(k % 8, k / 8 * 3)));
  });
}

// Object ids go past 32 bits without a stop and without two objects sharing a cache entry: texture objects with
// the ids x, 2^32 - 1, 2^32 and x + 2^32 (which a 32-bit cache takes for x) each draw their own texels, and one
// colour-indexed object drawn through palettes with the ids y and y + 2^32 takes each palette's colours (drawn
// before and after the others, so that the map is resolved again for the second palette).
TEST_F(TexturedQuadTest, ObjectIdsPast32BitsNeverShareACacheEntry) {
  constexpr uint64_t k32Bits = uint64_t{1} << 32;
  alignas(32) static std::array<std::array<uint8_t, 256>, 4> texels{};
  alignas(32) static std::array<std::array<uint8_t, 32>, 2> palettes{};
  const auto image = [](uint32_t k) {
    return [k](uint32_t x, uint32_t y) {
      return Texel{static_cast<uint8_t>(x * 32 + 3), static_cast<uint8_t>(y * 32 + 7), static_cast<uint8_t>(k * 60 + 20)};
    };
  };
  const auto paletteColour = [](uint32_t p, uint32_t index) {
    return p == 0 ? Pattern(index % 8, index / 8 * 3) : Texel{static_cast<uint8_t>(255 - index * 8), 40, 200};
  };
  std::array<GXTexObj, 4> objects;
  for (uint32_t k = 0; k < objects.size(); ++k) {
    FillRgba8(texels[k].data(), image(k));
    register_host_range(texels[k].data(), texels[k].size());
    if (k == 1) set_next_tex_obj_id_for_testing(k32Bits - 1);
    if (k == 3) set_next_tex_obj_id_for_testing(objects[0].id + k32Bits);
    GXInitTexObj(&objects[k], texels[k].data(), kSize, kSize, 6, 0, 0, false);
    GXInitTexObjLOD(&objects[k], 0, 0, 0, 0, 0, false, false, 0);
  }
  EXPECT_EQ(objects[2].id, k32Bits);
  EXPECT_EQ(objects[3].id, objects[0].id + k32Bits);
  std::array<GXTlutObj, 2> tluts;
  for (uint32_t p = 0; p < tluts.size(); ++p) {
    for (uint32_t index = 0; index < 16; ++index) {
      const uint16_t c = Rgb565(paletteColour(p, index));
      palettes[p][2 * index] = c >> 8;
      palettes[p][2 * index + 1] = c & 0xFF;
    }
    register_host_range(palettes[p].data(), palettes[p].size());
    if (p == 1) set_next_tlut_obj_id_for_testing(tluts[0].id + k32Bits);
    GXInitTlutObj(&tluts[p], palettes[p].data(), 1, 16);  // GX_TL_RGB565
  }
  EXPECT_EQ(tluts[1].id, tluts[0].id + k32Bits);
  ForEachBlockTexel(8, 4, 32, [](uint32_t x, uint32_t y, uint32_t at, uint32_t i) {
    g_texels[at + i] = static_cast<uint8_t>((x + 3 * y) % 16);
  });
  GXTexObj indexed;
  GXInitTexObjCI(&indexed, g_texels.data(), kSize, kSize, 9, 0, 0, false, 0);
  GXInitTexObjLOD(&indexed, 0, 0, 0, 0, 0, false, false, 0);
  const auto drawIndexed = [&](uint32_t p) {
    GXLoadTlut(&tluts[p], 0);
    GXLoadTexObj(&indexed, 0);
    testing::DrawTexturedQuad(static_cast<float>(p * kQuad), kQuad, kQuad);
  };

  drawIndexed(0);
  for (uint32_t k = 0; k < objects.size(); ++k) {
    GXLoadTexObj(&objects[k], 0);
    testing::DrawTexturedQuad(static_cast<float>(k * kQuad), 0, kQuad);
  }
  drawIndexed(1);
  testing::ExpectImage(testing::EndFrameCapturedImage(), [&](uint32_t x, uint32_t y) {
    const uint32_t quad = x / kQuad;
    const uint32_t tx = x % kQuad * kSize / kQuad;
    const uint32_t ty = y % kQuad * kSize / kQuad;
    if (y < kQuad && quad < objects.size()) {
      const Texel t = image(quad)(tx, ty);
      return Rgb{t.r, t.g, t.b};
    }
    if (y >= kQuad && y < 2 * kQuad && quad < tluts.size()) {
      const Texel t = Expand565(Rgb565(paletteColour(quad, (tx + 3 * ty) % 16)));
      return Rgb{t.r, t.g, t.b};
    }
    return Rgb{0, 0, 0};
  });
}

// Palette p's colour k (A for p 0, B for p 1), as RGB565 with its top bit set, so that the same bits read as RGB5A3
// are an opaque RGB555 colour.
uint16_t PaletteEntry(uint32_t p, uint32_t k) {
  const Texel c = p == 0 ? Texel{static_cast<uint8_t>(128 + k * 8), static_cast<uint8_t>(k * 16), 40}
                         : Texel{static_cast<uint8_t>(250 - k * 4), 200, static_cast<uint8_t>(k * 16)};
  return Rgb565(c);
}
Texel Expand555(uint16_t c) {
  const auto expand = [](uint32_t v) { return static_cast<uint8_t>(v << 3 | v >> 2); };
  return {expand(c >> 10 & 31), expand(c >> 5 & 31), expand(c & 31)};
}

// One colour-indexed object drawn twice in a frame, with palette A in TLUT slot 0 and then after a change of what
// the map's palette is: the second quad shows the palette of its own draw, the first keeps A's colours.
TEST_F(TexturedQuadTest, AColourIndexedObjectDrawnAgainTakesThePaletteOfThatDraw) {
  alignas(32) static std::array<std::array<uint8_t, 32>, 2> palettes{};
  struct Case {
    const char* name;
    std::function<void(GXTexObj&, GXTlutObj&)> change;
    std::function<Texel(uint32_t index)> second;
  };
  const auto paletteB = [](uint32_t k) { return Expand565(PaletteEntry(1, k)); };
  GXTlutObj other;
  const Case cases[] = {
      {"another palette object loaded into the same slot",
       [&](GXTexObj&, GXTlutObj&) {
         GXInitTlutObj(&other, palettes[1].data(), 1, 16);
         GXLoadTlut(&other, 0);
       },
       paletteB},
      {"the object pointed at another slot",
       [&](GXTexObj& obj, GXTlutObj&) {
         GXInitTlutObj(&other, palettes[1].data(), 1, 16);
         GXLoadTlut(&other, 1);
         GXInitTexObjTlut(&obj, 1);
       },
       paletteB},
      {"the palette rewritten in place and initialised again",
       [&](GXTexObj&, GXTlutObj& tlut) {
         palettes[0] = palettes[1];
         GXInitTlutObj(&tlut, palettes[0].data(), 1, 16);
         GXLoadTlut(&tlut, 0);
       },
       paletteB},
      {"the palette object pointed at other data",
       [&](GXTexObj&, GXTlutObj& tlut) {
         GXInitTlutObjData(&tlut, palettes[1].data());
         GXLoadTlut(&tlut, 0);
       },
       paletteB},
      {"the same bytes read in another palette format",
       [&](GXTexObj&, GXTlutObj&) {
         GXInitTlutObj(&other, palettes[0].data(), 2, 16);  // GX_TL_RGB5A3
         GXLoadTlut(&other, 0);
       },
       [](uint32_t k) { return Expand555(PaletteEntry(0, k)); }},
  };
  for (auto& palette : palettes) register_host_range(palette.data(), palette.size());
  ForEachBlockTexel(8, 4, 32, [](uint32_t x, uint32_t y, uint32_t at, uint32_t i) {
    g_texels[at + i] = static_cast<uint8_t>((x + 3 * y) % 16);
  });
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) testing::BeginTexturedFrame();
    first = false;
    for (uint32_t p = 0; p < palettes.size(); ++p) {
      for (uint32_t k = 0; k < 16; ++k) {
        palettes[p][2 * k] = static_cast<uint8_t>(PaletteEntry(p, k) >> 8);
        palettes[p][2 * k + 1] = static_cast<uint8_t>(PaletteEntry(p, k) & 0xFF);
      }
    }
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, palettes[0].data(), 1, 16);  // GX_TL_RGB565
    GXLoadTlut(&tlut, 0);
    GXTexObj obj;
    GXInitTexObjCI(&obj, g_texels.data(), kSize, kSize, 9, 0, 0, false, 0);
    GXInitTexObjLOD(&obj, 0, 0, 0, 0, 0, false, false, 0);
    GXLoadTexObj(&obj, 0);
    testing::DrawTexturedQuad(0, 0, kQuad);
    c.change(obj, tlut);
    GXLoadTexObj(&obj, 0);
    testing::DrawTexturedQuad(kQuad, 0, kQuad);
    testing::ExpectImage(testing::EndFrameCapturedImage(), [&](uint32_t x, uint32_t y) {
      if (y >= kQuad || x >= 2 * kQuad) return Rgb{0, 0, 0};
      const uint32_t index = (x % kQuad * kSize / kQuad + 3 * (y * kSize / kQuad)) % 16;
      const Texel t = x < kQuad ? Expand565(PaletteEntry(0, index)) : c.second(index);
      return Rgb{t.r, t.g, t.b};
    });
  }
}

// A replacement picture unlike every texture above: 16 x 16 texels.
constexpr uint32_t kReplacementSize = 16;
Texel ReplacementTexel(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(255 - x * 16), static_cast<uint8_t>(y * 16 + 8), static_cast<uint8_t>(x < 8 ? 200 : 40)};
}

std::vector<uint8_t> ReplacementRgb(uint32_t channels) {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < kReplacementSize; ++y) {
    for (uint32_t x = 0; x < kReplacementSize; ++x) {
      const Texel t = ReplacementTexel(x, y);
      bytes.insert(bytes.end(), {t.r, t.g, t.b});
      if (channels == 4) bytes.push_back(255);
    }
  }
  return bytes;
}

// The base level of an 8 x 8 texture in guest memory: whole tiles of its format.
uint64_t TexelHash(uint32_t baseLevelBytes) { return XXH64(g_texels.data(), baseLevelBytes, 0); }

TEST_F(TexturedQuadTest, AReplacementPngIsDrawnInPlaceOfItsTexture) {
  testing::ReplacementFolders folders;
  FillI8Pattern();
  // I8: two tiles of 8 x 4 bytes.
  testing::WritePng(folders.replacements() / fmt::format("tex1_8x8_{:016x}_1.png", TexelHash(64)),
                    {kReplacementSize, kReplacementSize, PNG_COLOR_TYPE_RGB, 8, ReplacementRgb(3)});
  gfx::texture_replacement::initialize();
  LoadTexture(1);
  DrawQuad();
  Expect(ReplacementTexel, kReplacementSize);
  EXPECT_TRUE(std::filesystem::is_empty(folders.dumps())) << "a replaced texture is not dumped";
}

TEST_F(TexturedQuadTest, APalettedReplacementDdsIsKeyedByThePaletteEntriesItsIndicesUse) {
  testing::ReplacementFolders folders;
  // The palette has 32 entries; the indices use 0 to 15, so the key hashes its first 32 bytes only.
  LoadC8WithPalette(32);
  const std::vector<uint8_t> rgba = ReplacementRgb(4);
  ASSERT_TRUE(gfx::dds::write_rgba8_dds(
      folders.replacements() /
          fmt::format("tex1_8x8_{:016x}_{:016x}_9.dds", TexelHash(64), XXH64(g_palette.data(), 32, 0)),
      kReplacementSize, kReplacementSize, {rgba.data(), rgba.size()}));
  gfx::texture_replacement::initialize();
  DrawQuad();
  Expect(ReplacementTexel, kReplacementSize);
}

TEST_F(TexturedQuadTest, ADrawnTextureIsDumpedOnceUnderItsKeyName) {
  testing::ReplacementFolders folders;
  gfx::texture_replacement::initialize();
  FillRgba8Pattern();
  LoadTexture(6);
  DrawQuad();
  Expect(Pattern);
  // RGBA8: four tiles of 64 bytes; the dump holds the texels row by row as R, G, B, A.
  const std::filesystem::path dump = folders.dumps() / fmt::format("tex1_8x8_{:016x}_6.dds", TexelHash(256));
  const std::string file = test_support::ReadFile(dump);
  ASSERT_EQ(file.size(), 128u + kSize * kSize * 4);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const Texel t = Pattern(x, y);
      const char* texel = file.data() + 128 + (y * kSize + x) * 4;
      ASSERT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{t.r, t.g, t.b, 255})) << x << "," << y;
    }
  }
  // Uploaded again after the texture caches forgot it: the key was dumped already.
  std::filesystem::remove(dump);
  clear_texture_caches();
  LoadTexture(6);
  DrawQuad();
  testing::EndFrameCaptured();
  EXPECT_TRUE(std::filesystem::is_empty(folders.dumps()));
}
}  // namespace
}  // namespace tessera::gx
