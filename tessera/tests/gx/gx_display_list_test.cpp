/*
 * Covers recording of display lists, calls to other lists while recording, the warning for uneven
 * vertex data, and the line arithmetic of display copies. While a list is open, setters write into
 * the caller's array, and GXEndDisplayList returns the padded size. The tests read that size, the
 * array, the register shadow or the decoded g_gxState, depending on where the effect has to
 * appear.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gx_bytes.h"
#include "log_capture.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/gx/gx_display_list.h"
#include "tessera/gx/gx_immediate.h"
#include "tessera/gx/gx_init.h"
#include "tessera/gx/gx_pixel.h"
#include "tessera/gx/gx_shadow.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/gx_sync.h"
#include "tessera/gx/gx_vertex_desc.h"

namespace tessera::gx {
namespace {
using testing::Bytes;

class GxDisplayListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gxState = GXState();
    GXInit(nullptr, 0);
    GXFlush();
    // Drained rather than cleared, so that g_gxState takes on the values GXInit queued before a
    // test looks at decoded state.
    fifo::drain();
  }
  void TearDown() override {
    fifo::init();
    g_gxState = GXState();
  }
};

TEST_F(GxDisplayListTest, RecordingUndoesShadowChangesAfterwards) {
  uint8_t list[64];
  const uint32_t cmode0 = __gx->cmode0;
  GXBeginDisplayList(list, sizeof list);
  GXSetBlendMode(1, 2, 3, 0);
  EXPECT_TRUE(__gx->inDisplayList);
  // The blend load is shorter than 32 bytes and is padded up to that size.
  EXPECT_EQ(GXEndDisplayList(), 32u);
  EXPECT_EQ(__gx->cmode0, cmode0);
  EXPECT_FALSE(__gx->inDisplayList);
  EXPECT_EQ(fifo::get_buffer_size(), 0u);
}

TEST_F(GxDisplayListTest, CallingAListWhileRecordingCopiesItWholeOrNotAtAll) {
  const uint8_t called[8] = {0x61, 0x41, 0, 0, 1, 0, 0, 0};
  uint8_t list[32] = {};
  GXBeginDisplayList(list, sizeof list);
  GXCallDisplayList(called, sizeof called);
  GXCallDisplayList(called, sizeof called);
  GXCallDisplayList(called, sizeof called);
  GXCallDisplayList(called, sizeof called);
  // Four copies of 8 bytes fill the 32-byte list exactly. This fifth one is dropped without ending
  // the recording or spoiling the fourth copy, which is checked at offset 24.
  GXCallDisplayList(called, sizeof called);  // no room left
  EXPECT_EQ(GXEndDisplayList(), 32u);
  EXPECT_TRUE(std::equal(called, called + 8, list + 24));
}

TEST_F(GxDisplayListTest, LittleEndianListsRunAtOnceEvenWhileRecording) {
  // BP load of the blend register in host byte order: subtract blending.
  const uint8_t called[8] = {0x61, 0x01 | 1 << 3 | 1 << 4, 0x08, 0x00, 0x41, 0, 0, 0};
  uint8_t list[32] = {};
  GXBeginDisplayList(list, sizeof list);
  // Read low byte first, the four value bytes are 0x41000819. The list is decoded here and not
  // copied, so the recording stays empty with size 0 while the blend mode changes at once.
  GXCallDisplayListLE(called, 5);
  EXPECT_EQ(GXEndDisplayList(), 0u);
  EXPECT_EQ(g_gxState.blendMode, 3u);
}

TEST_F(GxDisplayListTest, UnevenVertexDataIsReportedAtGXEnd) {
  testing::ScopedLogCapture capture(LOG_WARNING);
  GXClearVtxDesc();
  GXSetVtxAttrFmt(0, GX_VA_POS, GX_POS_XY, GX_U8, 0);
  GXBegin(0x90, 0, 3);
  // Five positions of two u8 components make 10 bytes, which three vertices cannot share evenly.
  // The message prints the primitive 0x90 as 144.
  for (int i = 0; i < 5; ++i) GXPosition2u8(1, 2);
  GXEnd();
  const auto& lines = capture.lines();
  const bool reported = std::any_of(lines.begin(), lines.end(), [](const testing::LogLine& line) {
    return line.message.starts_with("GXEnd: vertex data not evenly divisible: 10 bytes for 3 vertices prim=144 fmt=0");
  });
  EXPECT_TRUE(reported);
  EXPECT_EQ(fifo::get_buffer_size(), 0u);  // decoded at once
}

TEST(GxCopySetters, ZeroScaleRegistersDoNotDivide) {
  EXPECT_EQ(GXGetNumXfbLines(480, 1.0f), 480u);
  EXPECT_EQ(GXGetNumXfbLines(480, 0.5f), 480u);   // 512 & 0x1FF = 0
  EXPECT_EQ(GXGetNumXfbLines(480, 300.0f), 480u); // 256 / 300 truncates to 0
  // Dividing by 0.0f gives infinity, which has no defined conversion to an integer, so a zero
  // scale has to leave the height as it is.
  EXPECT_EQ(GXGetNumXfbLines(480, 0.0f), 480u);
  EXPECT_EQ(GXGetNumXfbLines(0, 1.0f), 0u);
  EXPECT_FLOAT_EQ(GXGetYScaleFactor(0, 480), 1.0f);
  EXPECT_FLOAT_EQ(GXGetYScaleFactor(480, 480), 1.0f);
}
}  // namespace
}  // namespace tessera::gx
