/*
 * Checks the texture and palette object calls without drawing, through the packed register fields,
 * the ids and versions of the objects, and the bytes left in the FIFO. Each test fills an object
 * on the stack, then reads its fields or the queued commands. Palette tests first register their
 * memory as a host range, because palette bytes are compared between inits only when the range
 * covers them.
 */
#include <gtest/gtest.h>

#include "gx_bytes.h"
#include "log_capture.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/gx/gx_init.h"
#include "tessera/textures/GXTexture.h"

namespace tessera::gx {
namespace {
using testing::Bytes;
using testing::FifoBytes;

class GxTextureObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXInit(nullptr, 0);
    // Clearing after GXInit leaves FifoBytes with only what the test writes, which the size and
    // emptiness checks count on.
    fifo::clear_buffer();
  }
  void TearDown() override {
    fifo::init();
    // The registered palettes are locals of the tests, so their ranges must not outlive them.
    clear_host_ranges();
  }
};

TEST_F(GxTextureObjectTest, MipmappedInitSetsTheLodRangeAndFilters) {
  GXTexObj obj;
  static const uint8_t texels[4] = {};
  GXInitTexObj(&obj, texels, 640, 480, 6, 1, 2, true);
  // The largest LOD is in sixteenths from bit 8: 640 halves 9 times down to 1, and 9 * 16 = 0x90.
  EXPECT_EQ(obj.mode1, 0x9000u);
  EXPECT_EQ(obj.mode0, 1u | 2u << 2 | 0xD0u);
  EXPECT_EQ(obj.flags, 3);
  EXPECT_EQ(obj.version, 1u);
  EXPECT_EQ(obj.image0, 0xFF000000u | 6u << 20 | 479u << 10 | 639u);
  GXTexObj other;
  GXInitTexObj(&other, texels, 8, 8, 0, 0, 0, false);
  EXPECT_GT(other.id, obj.id);
}

TEST_F(GxTextureObjectTest, LodBiasIsClampedAndTruncated) {
  GXTexObj obj;
  GXInitTexObj(&obj, nullptr, 16, 16, 1, 0, 0, false);
  GXInitTexObjLOD(&obj, 5, 1, 0, 12, -5, false, true, 0);
  // A bias of -5 is held at -4, which in 1/32 steps is -128, or 0x80 in 8 bits. The maximum LOD of
  // 12 is held at 10, giving 10 * 16 = 160.
  EXPECT_EQ((obj.mode0 >> 9) & 0xFF, 0x80u);
  EXPECT_EQ((obj.mode1 >> 8) & 0xFF, 160u);
  GXInitTexObjLODBias(&obj, 5);
  // The top stops at 127, as 128 would read back as -4 in the signed field.
  EXPECT_EQ((obj.mode0 >> 9) & 0xFF, 127u);
}

TEST_F(GxTextureObjectTest, LoadCarriesTheDataVersion) {
  GXTexObj obj;
  static const uint8_t texels[64] = {};
  GXInitTexObj(&obj, texels, 4, 4, 6, 0, 0, false);
  GXInitTexObjData(&obj, texels + 32);
  GXLoadTexObj(&obj, 5);
  const Bytes bytes = FifoBytes();
  ASSERT_EQ(bytes.size(), 6 * 5 + 41u);  // six BP loads (direct colour: no TLUT load), the extension command
  EXPECT_EQ(bytes[1], 0xA1);             // mode 0 of map 5
  // The command ends with the 8-byte id and the 4-byte version, which is 2 because
  // GXInitTexObjData raised it from 1.
  Bytes tail;
  testing::AppendBe(tail, obj.id, 8);
  testing::AppendBe(tail, 2, 4);
  EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end()), tail);
  EXPECT_EQ(Bytes(bytes.begin() + 30, bytes.begin() + 34), (Bytes{0x50, 0x00, 0x30, 5}));
}

TEST_F(GxTextureObjectTest, BufferSizes) {
  EXPECT_EQ(GXGetTexBufferSize(640, 480, 4, false, 0), 614400u);
  // Four levels, 8x8 down to 1x1, each take at least one 32-byte block.
  EXPECT_EQ(GXGetTexBufferSize(8, 8, 0, true, 3), 128u);
  EXPECT_EQ(GXGetTexBufferSize(4, 4, 6, true, 10), 64u + 64 + 64);  // 4x4, 2x2, 1x1 each one block
  // This format is not padded to blocks: 3 * 5 texels * 4 bytes = 60.
  EXPECT_EQ(GXGetTexBufferSize(3, 5, 0x46, false, 0), 60u);
}

TEST_F(GxTextureObjectTest, PalettesKeepTheirIdAndChangeVersionWithTheirBytes) {
  uint16_t palette[16] = {1, 2, 3};
  register_host_range(palette, sizeof palette);
  GXTlutObj a, b;
  GXInitTlutObj(&a, palette, 1, 16);
  GXInitTlutObj(&b, palette, 1, 16);
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.version, b.version);
  palette[0] = 7;
  GXInitTlutObj(&b, palette, 1, 16);
  EXPECT_EQ(b.id, a.id);
  EXPECT_EQ(b.version, a.version + 1);
  GXDestroyTlutObj(&b);
  // Destroying clears only the object's own id; the next init of the same palette finds the old id
  // again.
  EXPECT_EQ(b.id, 0u);
  GXInitTlutObj(&b, palette, 1, 16);
  EXPECT_EQ(b.id, a.id);
  GXTlutObj other;
  GXInitTlutObj(&other, palette, 2, 16);
  EXPECT_NE(other.id, a.id);
}

TEST_F(GxTextureObjectTest, RepointedPaletteDataGetsAMarkedVersion) {
  uint16_t palette[4] = {};
  register_host_range(palette, sizeof palette);
  GXTlutObj tlut;
  GXInitTlutObj(&tlut, palette, 0, 4);
  const uint64_t id = tlut.id;
  GXInitTlutObjData(&tlut, palette + 2);
  EXPECT_EQ(tlut.id, id);
  EXPECT_TRUE(tlut.version & 0x80000000u);
}

TEST_F(GxTextureObjectTest, PalettesOutsideRegisteredMemoryAreNotReadAndGetFreshIds) {
  testing::ScopedLogCapture capture(LOG_WARNING);
  uint16_t palette[16] = {};
  register_host_range(palette, 8);  // shorter than the 16 entries
  GXTlutObj a, b;
  GXInitTlutObj(&a, palette, 0, 16);
  GXInitTlutObj(&b, palette, 0, 16);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.version, 1u);
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(GxTextureObjectTest, DestroyingANullCopyWritesNothing) {
  GXDestroyCopyTex(nullptr);
  EXPECT_TRUE(FifoBytes().empty());
  GXLoadTlut(nullptr, 20);  // past the TLUT slots: dropped before the object is read
  EXPECT_TRUE(FifoBytes().empty());
}
}  // namespace
}  // namespace tessera::gx
