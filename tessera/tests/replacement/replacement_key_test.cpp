// Runtime keys of texture objects and the palette records behind the keys of paletted textures.
#include <xxhash.h>

#include <gtest/gtest.h>

#include <vector>

#include "tessera/core/config.h"
#include "tessera/core/gx_objects.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/replacement/replacement_key.h"
#include "tessera/replacement/replacement_tlut.h"
#include "tessera/replacement/texture_replacement.h"

namespace tessera::gfx::texture_replacement {
namespace {
// Replacement on, the buffers of a test registered as guest memory; everything put back afterwards.
class ReplacementKeyTest : public ::testing::Test {
 protected:
  // The configuration is saved before it is changed, so TearDown can restore it. Replacement must
  // be on before a palette is registered, or no record is kept. Records are shared between tests,
  // hence the clearing at both ends.
  void SetUp() override {
    saved_ = g_config;
    g_config.replaceTextures = true;
    clear_tlut_records();
  }
  void TearDown() override {
    clear_tlut_records();
    // The registered ranges point into vectors local to the test body, which are gone by the time
    // TearDown runs.
    gx::clear_host_ranges();
    g_config = saved_;
  }
  // Registers the vector's current storage, so a test may change bytes in place afterwards but
  // must not let the vector grow.
  void Guest(const std::vector<uint8_t>& bytes) { gx::register_host_range(bytes.data(), bytes.size()); }

  // Fields not set here are zero, the image word included. The object only points at data, which
  // must outlive it, and tlut is the number of the palette slot to use.
  static GXTexObj_ Object(uint32_t width, uint32_t height, uint32_t format, const std::vector<uint8_t>& data,
                          uint32_t tlut = 0) {
    GXTexObj_ object{};
    object.width = width;
    object.height = height;
    object.format = format;
    object.data = data.data();
    object.tlut = tlut;
    return object;
  }

  TesseraRendererConfig saved_{};
};

// Two bytes per entry. As 7 is odd, the first 256 bytes all differ, so a hash taken over the wrong
// part of a palette does not match by chance.
std::vector<uint8_t> Palette(uint16_t entries) {
  std::vector<uint8_t> bytes(entries * 2u);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

TEST_F(ReplacementKeyTest, DirectTextureKeyHashesTheWholeTilesOfTheBaseLevel) {
  // 5 x 3 RGB565: 2 x 1 tiles of 32 bytes. The bytes past them (a mip level) do not enter the hash.
  std::vector<uint8_t> data(64 + 16, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  Guest(data);
  const RuntimeTextureKey key = build_runtime_key(Object(5, 3, 4, data));
  EXPECT_EQ(key, (RuntimeTextureKey{XXH64(data.data(), 64, 0), 0, 5, 3, false, 4}));
  data[70] ^= 1;
  EXPECT_EQ(build_runtime_key(Object(5, 3, 4, data)), key);
  // Byte 63 is the last texel of the second tile, column 7 of row 3, which lies outside the 5 x 3
  // image. It still changes the hash, because whole tiles are hashed.
  data[63] ^= 1;
  EXPECT_NE(build_runtime_key(Object(5, 3, 4, data)).textureHash, key.textureHash);
}

TEST_F(ReplacementKeyTest, SizeAndFormatComeFromTheImageWordWhenUnset) {
  const std::vector<uint8_t> data(64 * 32 / 2, 0x11);
  Guest(data);
  // A width and height of 0 and a format of 0xFFFFFFFF count as unset.
  GXTexObj_ object = Object(0, 0, 0xFFFFFFFF, data);
  // The word stores width - 1 in its low ten bits, height - 1 from bit 10 and the format from bit
  // 20, so 63, 31 and 14 mean 64 x 32 in format 14. At half a byte per texel that is 1024 bytes,
  // the size of data.
  object.image0 = 63 | 31 << 10 | 14 << 20;
  const RuntimeTextureKey key = build_runtime_key(object);
  EXPECT_EQ(key.width, 64u);
  EXPECT_EQ(key.height, 32u);
  EXPECT_EQ(key.format, 14u);
  EXPECT_EQ(key.textureHash, XXH64(data.data(), data.size(), 0));
  EXPECT_EQ(build_texture_replacement_name(object), format_replacement_filename(key));
}

TEST_F(ReplacementKeyTest, HostFormatsAndUnreadableData) {
  const std::vector<uint8_t> data(3 * 2 * 4, 0x22);
  Guest(data);
  // These formats are hashed as plain rows without rounding up to tiles: 3 x 2 texels take 24
  // bytes at four bytes each, and 6 at one byte each in the next check.
  EXPECT_EQ(build_runtime_key(Object(3, 2, 70, data)).textureHash, XXH64(data.data(), 24, 0));
  EXPECT_EQ(build_runtime_key(Object(3, 2, 65, data)).textureHash, XXH64(data.data(), 6, 0));
  // 3 x 4 texels would need 48 bytes and only 24 are registered. The hash is then 0, not one over
  // the part that can be read.
  EXPECT_EQ(build_runtime_key(Object(3, 4, 70, data)).textureHash, 0u) << "past the registered memory";
  const std::vector<uint8_t> unregistered(32, 1);
  EXPECT_EQ(build_runtime_key(Object(8, 4, 1, unregistered)).textureHash, 0u);
  GXTexObj_ null = Object(8, 4, 1, data);
  null.data = nullptr;
  EXPECT_EQ(build_runtime_key(null).textureHash, 0u);
}

TEST_F(ReplacementKeyTest, PaletteHashCoversOnlyTheIndicesInUse) {
  // 16 x 16 C4: four 32-byte tiles of the indices 3, 4 and 5; palette bytes 6 to 11.
  std::vector<uint8_t> texels(128);
  const uint8_t pairs[] = {0x34, 0x45, 0x53};
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = pairs[i % 3];
  std::vector<uint8_t> palette = Palette(16);
  Guest(texels);
  Guest(palette);
  GXTlutObj tlut{};
  register_tlut(&tlut, palette.data(), GX_TL_RGB5A3, 16);
  // The slot number must match the one given to the object below. Registering only makes the
  // palette pending; loading puts it into the slot where build_runtime_key finds it.
  load_tlut(&tlut, 2);
  const GXTexObj_ object = Object(16, 16, 8, texels, 2);
  const RuntimeTextureKey key = build_runtime_key(object);
  EXPECT_TRUE(key.paletted);
  EXPECT_EQ(key.tlutHash, XXH64(palette.data() + 6, 6, 0));

  // The record is a copy: the game's later writes reach it only through a new registration.
  palette[14] ^= 0xFF;  // entry 7, unused
  register_tlut(&tlut, palette.data(), GX_TL_RGB5A3, 16);
  load_tlut(&tlut, 2);
  EXPECT_EQ(build_runtime_key(object).tlutHash, key.tlutHash);
  palette[8] ^= 0xFF;  // entry 4, used
  EXPECT_EQ(build_runtime_key(object).tlutHash, key.tlutHash);
  // Only this registration takes in the change to entry 4. The check above still saw the earlier
  // copy.
  register_tlut(&tlut, palette.data(), GX_TL_RGB5A3, 16);
  load_tlut(&tlut, 2);
  EXPECT_NE(build_runtime_key(object).tlutHash, key.tlutHash);
}

TEST_F(ReplacementKeyTest, PaletteHashOfC8AndC14X2AndItsAbsence) {
  std::vector<uint8_t> c8(32, 2);
  c8[31] = 9;
  std::vector<uint8_t> c14(32, 0);
  c14[0] = 0xC0;  // 0xC001 & 0x3FFF = 1
  c14[1] = 0x01;
  c14[3] = 0x03;  // the rest 0x0000 except this 3
  std::vector<uint8_t> palette = Palette(10);
  for (const auto* bytes : {&c8, &c14, &palette}) Guest(*bytes);
  GXTlutObj tlut{};
  register_tlut(&tlut, palette.data(), GX_TL_IA8, 10);
  load_tlut(&tlut, 19);
  // The hash covers the span from the lowest to the highest index, unused entries between them
  // included. Indices 2 and 9 give bytes 4 to 19, 16 in all; the C14X2 indices 0, 1 and 3 give the
  // first 8.
  EXPECT_EQ(build_runtime_key(Object(8, 4, 9, c8, 19)).tlutHash, XXH64(palette.data() + 4, 16, 0));
  EXPECT_EQ(build_runtime_key(Object(4, 4, 10, c14, 19)).tlutHash, XXH64(palette.data(), 8, 0));
  c8[0] = 10;  // entry 10 is past the palette
  // One index beyond the 10 entries makes the whole palette hash 0; the span is not cut short to
  // fit.
  EXPECT_EQ(build_runtime_key(Object(8, 4, 9, c8, 19)).tlutHash, 0u);
  EXPECT_EQ(build_runtime_key(Object(4, 4, 10, c14, 3)).tlutHash, 0u) << "no palette in slot 3";
  EXPECT_EQ(build_runtime_key(Object(4, 4, 10, c14, 20)).tlutHash, 0u) << "no slot 20";
}

TEST_F(ReplacementKeyTest, PaletteRecordsMoveIntoSlotsAndAreCopiedBetweenThem) {
  std::vector<uint8_t> palette = Palette(4);
  Guest(palette);
  GXTlutObj a{}, b{};
  register_tlut(&a, palette.data(), GX_TL_RGB565, 4);
  load_tlut(&a, 0);
  ASSERT_NE(get_loaded_tlut(0), nullptr);
  EXPECT_EQ(get_loaded_tlut(0)->format, GX_TL_RGB565);
  EXPECT_EQ(get_loaded_tlut(0)->entryCount, 4u);
  EXPECT_EQ(get_loaded_tlut(0)->byteSize, 8u);
  EXPECT_EQ(get_loaded_tlut(0)->bytes, palette);
  load_tlut(&a, 5);  // no longer pending: copied from slot 0
  ASSERT_NE(get_loaded_tlut(5), nullptr);
  EXPECT_EQ(get_loaded_tlut(5)->bytes, palette);
  load_tlut(&b, 5);  // never registered: the slot is cleared
  EXPECT_EQ(get_loaded_tlut(5), nullptr);
  // Slots run from 0 to 19, so this load has no slot to fill and leaves slot 0 as it was.
  load_tlut(&a, 20);
  EXPECT_NE(get_loaded_tlut(0), nullptr);

  const std::vector<uint8_t> outside = Palette(4);
  register_tlut(&b, outside.data(), GX_TL_RGB565, 4);
  load_tlut(&b, 6);
  EXPECT_EQ(get_loaded_tlut(6), nullptr) << "a palette outside guest memory is not read";

  // Replacement is off only while registering and back on for the load, which shows that the
  // palette is dropped at registration.
  g_config.replaceTextures = false;
  register_tlut(&b, palette.data(), GX_TL_RGB565, 4);
  g_config.replaceTextures = true;
  load_tlut(&b, 7);
  EXPECT_EQ(get_loaded_tlut(7), nullptr) << "nothing is kept with replacement off";
}

TEST_F(ReplacementKeyTest, PendingPalettesAreForgottenPastTheirBound) {
  std::vector<uint8_t> palette = Palette(2);
  Guest(palette);
  // One object more than the bound, so that a new palette is at hand once the others are pending.
  std::vector<GXTlutObj> objects(kMaxPendingTluts + 1);
  for (size_t i = 0; i < kMaxPendingTluts; ++i) register_tlut(&objects[i], palette.data(), GX_TL_IA8, 2);
  register_tlut(&objects[0], palette.data(), GX_TL_IA8, 2);  // already pending: nothing is dropped
  // The load takes object 1 out of the pending ones. That makes room for the extra object, and
  // makes object 1 count as new when it is registered again below.
  load_tlut(&objects[1], 0);
  EXPECT_NE(get_loaded_tlut(0), nullptr);
  register_tlut(&objects[kMaxPendingTluts], palette.data(), GX_TL_IA8, 2);  // 4,095 pending and a new one: kept
  register_tlut(&objects[1], palette.data(), GX_TL_IA8, 2);  // 4,096 pending and a new one: all dropped first
  // Object 2 has been pending since the loop and was never loaded, so an empty slot 1 shows that
  // the older records went.
  load_tlut(&objects[2], 1);
  EXPECT_EQ(get_loaded_tlut(1), nullptr);
  load_tlut(&objects[1], 1);
  EXPECT_NE(get_loaded_tlut(1), nullptr);
}
}  // namespace
}  // namespace tessera::gfx::texture_replacement
