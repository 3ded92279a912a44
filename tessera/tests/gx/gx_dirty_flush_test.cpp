/*
 * Compares the exact bytes that GXFlush queues for dirty state with hand-built register loads. The
 * fixture starts each test after GXInit with its pending state flushed and the buffer emptied, so
 * a test sees what its own calls queue. Where a setter writes bytes of its own, the buffer is
 * cleared again before the flush under test.
 */
#include <gtest/gtest.h>

#include "gx_bytes.h"
#include "tessera/gx/gx_indirect.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_sync.h"
#include "tessera/gx/gx_tev.h"
#include "tessera/gx/gx_vertex_desc.h"
#include "tessera/textures/GXTexture.h"

namespace tessera::gx {
namespace {
using testing::Bp;
using testing::Bytes;
using testing::Concat;
using testing::Cp;
using testing::FifoBytes;
using testing::Xf;

class GxDirtyFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gxState = GXState();
    GXInit(nullptr, 0);
    // Sends what GXInit left dirty; a test's own flush would otherwise add those registers to the
    // bytes it compares.
    GXFlush();
    fifo::clear_buffer();
  }
  void TearDown() override {
    fifo::init();
    g_gxState = GXState();
  }
};

TEST_F(GxDirtyFlushTest, LoadedTextureSizesBecomeCoordinateScales) {
  GXTexObj obj;
  // The expected words hold each size less one, 64 as 63 and 32 as 31, and bit 16 is set in the S
  // word alone because only S repeats.
  GXInitTexObj(&obj, nullptr, 64, 32, 6, 1, 0, false);  // repeat in S, clamp in T
  GXLoadTexObj(&obj, 0);
  fifo::clear_buffer();
  GXFlush();
  // Stage 0 samples map 0 through coordinate 0 (GXInit's order).
  EXPECT_EQ(FifoBytes(), Concat({Bp(0x30000000 | 63 | 1 << 16), Bp(0x31000000 | 31)}));
  EXPECT_EQ(__gx->dirtyState, 0u);
}

TEST_F(GxDirtyFlushTest, ManualScalesAreLeftAlone) {
  GXSetTexCoordScaleManually(0, true, 16, 8);
  EXPECT_EQ(FifoBytes(), Concat({Bp(0x30000000 | 15), Bp(0x31000000 | 7)}));
  fifo::clear_buffer();
  GXTexObj obj;
  GXInitTexObj(&obj, nullptr, 64, 32, 6, 1, 0, false);
  GXLoadTexObj(&obj, 0);
  fifo::clear_buffer();
  // The loaded 64 by 32 texture would ask for 63 and 31, but the manual scale of coordinate 0
  // keeps the flush from replacing 15 and 7.
  GXFlush();
  EXPECT_TRUE(FifoBytes().empty());
}

TEST_F(GxDirtyFlushTest, IndirectStagesSetTheTextureMask) {
  GXSetNumIndStages(1);
  GXSetIndTexOrder(0, 1, 3);
  fifo::clear_buffer();
  __gx->dirtyState &= ~dirty::TexCoordScales;  // only the mask and the generation mode
  GXFlush();
  EXPECT_EQ(FifoBytes(), Concat({Bp(0x0F000000 | 1 << 3), Bp(__gx->genMode)}));
  EXPECT_EQ(bits(__gx->genMode, 16, 3), 1u);
}

TEST_F(GxDirtyFlushTest, DescriptorAndFormatsAreSentOnceAtTheFlush) {
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_NBT, GX_INDEX8);
  GXSetVtxDesc(static_cast<GXAttr>(GX_VA_TEX0 + 2), GX_INDEX16);
  GXSetVtxAttrFmt(3, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
  EXPECT_TRUE(FifoBytes().empty());
  GXFlush();
  // Two bits per attribute: position direct from GXInit, normal INDEX8, colour 0 direct. In the
  // high word coordinate 2 sits at bit 4.
  const uint32_t lo = 1 << 9 | 2 << 11 | 1 << 13;
  const uint32_t hi = 3 << 4;
  EXPECT_EQ(FifoBytes(), Concat({Cp(0x50, lo), Cp(0x60, hi), Xf(0x1008, {1 | 2 << 2 | 1 << 4}),
                                 Cp(0x73, __gx->vatA[3]), Cp(0x83, __gx->vatB[3]), Cp(0x93, __gx->vatC[3])}));
  EXPECT_EQ(__gx->vatA[3] & 0x1FF, 1u | 3u << 1 | 4u << 4);
  fifo::clear_buffer();
  GXFlush();
  EXPECT_TRUE(FifoBytes().empty());
}
}  // namespace
}  // namespace tessera::gx
