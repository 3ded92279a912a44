// The gather-pipe decoder against the recording GX stand-in: exact call logs from pipe byte streams.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/translated_code.h"
#include "gx_bridge_fixture.h"
#include "hle/gx/gx_begin.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_init.h"
#include "memory/gather_pipe.h"
#include "memory/memory.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {
// Descriptor: position direct; format 0: position XYZ of U8 (3 bytes a vertex).
void DirectU8Positions() {
  // Bits 9 and 10 of register 0x50 say how a position arrives: 1 is direct, 2 an 8-bit index, 3 a
  // 16-bit index. The tests below vary this field.
  GxBridgeTest::Cp(0x50, 1u << 9);
  // Bit 0 selects XYZ rather than XY, and the bits from 1 up hold the component type: 0 is U8, 3
  // is S16, 4 is F32.
  GxBridgeTest::Cp(0x70, 0x1);
}
}  // namespace

TEST_F(GxBridgeTest, ABpLoadSplitOverTwoStoresIsAppliedOnceAfterTheSecond) {
  // Opcode, register and two of the three value bytes: four of the five bytes a BP load needs.
  W32(0x61AB1234);
  EXPECT_THAT(Calls(), IsEmpty());
  W8(0x56);
  EXPECT_THAT(Calls(), ElementsAre("GXApplyBPReg(0xAB, 0x123456)"));
}

TEST_F(GxBridgeTest, AnXfLoadOfSixteenWordsIsPassedOnAsOnePieceOf69Bytes) {
  W8(0x10);
  // The count field holds the number of words less one, so 0x000F announces 16. With the opcode,
  // count and address that makes 1 + 2 + 2 + 64 = 69 bytes.
  W16(0x000F);
  W16(0x1000);
  std::string expected = "GXCallDisplayList(10000F1000";
  for (uint32_t i = 0; i < 16; ++i) {
    W32(0x3F800000 + i);
    expected += fmt::format("{:08X}", 0x3F800000 + i);
  }
  EXPECT_THAT(Calls(), ElementsAre(expected + ")"));
  EXPECT_TRUE(g_tesseraFrameHadWork);
}

TEST_F(GxBridgeTest, AnXfLoadLongerThanTheStageIsPassedOnWholeAndTheStreamContinuesAfterIt) {
  // 9 + 1024 x 4 + 4 x 0x4B = 4405 bytes: header word, address half, 1100 words.
  W8(0x10);
  // 0x044B is 1099, one less than the 1100 words that follow.
  W16(0x044B);
  W16(0x0000);
  for (uint32_t i = 0; i < 1100; ++i) W32(i);
  // A BP load behind the long command checks its measured length: one byte too many or too few and
  // these five bytes would not decode as this call.
  W32(0x61000001);
  W8(0x02);
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The log prints two hex digits for each byte passed on.
  EXPECT_EQ(calls[0].size(), std::string("GXCallDisplayList()").size() + 2 * 4405);
  EXPECT_EQ(calls[0].substr(0, 28), "GXCallDisplayList(10044B0000");
  EXPECT_EQ(calls[1], "GXApplyBPReg(0x00, 0x000102)");
}

TEST_F(GxBridgeTest, DirectDrawsAreSubmittedRawWithTheirPrimitive) {
  struct Case {
    uint8_t opcode;
    uint16_t count;
    const char* call;
  };
  // The opcode's low three bits are the vertex format and the rest is the primitive, so 0xA9 is
  // logged as 0xA8 with format 1. Opcode 0x88 reaches the layer as 0x80. The last number in each
  // call is the byte count, 3 x count.
  const Case cases[] = {
      {0x88, 4, "submit_raw_draw(0x80, 0, 010203040506070809101112, 4, 12)"},
      {0x90, 3, "submit_raw_draw(0x90, 0, 010203040506070809, 3, 9)"},
      {0xB8, 1, "submit_raw_draw(0xB8, 0, 010203, 1, 3)"},
      {0xA9, 2, "submit_raw_draw(0xA8, 1, 010203040506, 2, 6)"},
  };
  const uint8_t vertexBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x11, 0x12};
  DirectU8Positions();
  // The 0xA9 case draws with format 1, which has its own layout register at 0x70 + 1. The
  // descriptor in 0x50 is shared by the formats.
  Cp(0x71, 0x1);
  for (const Case& c : cases) {
    GxRecorder::Log().clear();
    W8(c.opcode);
    W16(c.count);
    // Stops one byte short of the draw: for four vertices it writes 11 of the 12 bytes.
    for (uint32_t i = 0; i + 1 < 3u * c.count; ++i) W8(vertexBytes[i]);
    EXPECT_THAT(Calls(), IsEmpty()) << "a raw draw waits for its last byte";
    W8(vertexBytes[3 * c.count - 1]);
    EXPECT_THAT(Calls(), ElementsAre(c.call));
  }
}

TEST_F(GxBridgeTest, ADrawOfCountZeroConsumesItsThreeBytesAndCallsNothing) {
  DirectU8Positions();
  W8(0x90);
  W16(0);
  EXPECT_THAT(Calls(), IsEmpty());
  // If the empty draw left any of its bytes behind or took any of these, the load would not come
  // out as expected.
  W32(0x61000001);
  W8(0x02);
  EXPECT_THAT(Calls(), ElementsAre("GXApplyBPReg(0x00, 0x000102)"));
}

TEST_F(GxBridgeTest, ARefusedRawDrawIsDecodedVertexByVertex) {
  DirectU8Positions();
  // The layer now turns raw draws down. The attempt is still logged first, and the staged bytes
  // are then decoded again as attribute calls.
  GxRecorder::Replies().rawDrawAccepted = false;
  W8(0x90);
  W16(2);
  W16(0x0102);
  // The first byte, 03, ends vertex one, and 04 05 06 are the whole of vertex two.
  W32(0x03040506);
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x90, 0, 010203040506, 2, 6)", "GXBegin(0x90, 0, 2)",
                                   "GXPosition3u8(1, 2, 3)", "GXPosition3u8(4, 5, 6)", "GXEnd()"));
}

TEST_F(GxBridgeTest, ARawDrawNoStagingBatchHoldsIsReissuedVertexByVertexAndThePipeGoesOn) {
  // A draw of 3 + 6 bytes followed by a BP load of 5, which must survive the failed raw draw in
  // front of it.
  const std::vector<uint8_t> stream = {0x90, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                       0x61, 0x41, 0x00, 0x00, 0x07};
  for (const bool asBurst : {false, true}) {
    SCOPED_TRACE(asBurst ? "one burst" : "byte stores");
    GxRecorder::Log().clear();
    DirectU8Positions();
    GxRecorder::Replies().rawDrawOverflows = true;
    if (asBurst) {
      Burst(stream);
    } else {
      for (const uint8_t byte : stream) W8(byte);
    }
    EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x90, 0, 010203040506, 2, 6)", "GXBegin(0x90, 0, 2)",
                                     "GXPosition3u8(1, 2, 3)", "GXPosition3u8(4, 5, 6)", "GXEnd()",
                                     "GXApplyBPReg(0x41, 0x000007)"));
    // The draw's bytes leave the stage even though the raw submission failed, so they cannot be
    // decoded a second time.
    EXPECT_EQ(g_hleGxState.stagingLen, 0u);
  }
}

// A direct draw longer than the stage's usual room is staged whole and reaches the layer as one raw draw, at the store
// completing it; one the layer refuses or cannot stage goes vertex by vertex from the stage.
TEST_F(GxBridgeTest, ADirectDrawLongerThanTheStageWindowIsDrawnRawOrStreamedWhenRefused) {
  std::string vertices;
  // Vertex i is the bytes 00, the low byte of i, and 07, matching the half-word and byte stores
  // below.
  for (uint32_t i = 0; i < 2000; ++i) vertices += fmt::format("00{:02X}07", i & 0xFF);
  // 0 lets the raw draw through, 1 has the layer refuse it, and 2 has it overflow the staging
  // batch. The last two must end in the same attribute calls.
  for (const int refusal : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "refusal " << refusal);
    GxRecorder::Log().clear();
    GxRecorder::Replies().rawDrawAccepted = refusal != 1;
    GxRecorder::Replies().rawDrawOverflows = refusal == 2;
    DirectU8Positions();
    W8(0x90);
    W16(2000);  // 3 + 6000 bytes
    for (uint32_t i = 0; i < 2000; ++i) {
      W16(i & 0xFF);
      if (i == 1999) {
        // At this point 6002 of the draw's 6003 bytes are written, so a raw draw logged now would
        // have been submitted too early.
        EXPECT_THAT(Calls(), testing::Not(testing::Contains(testing::HasSubstr("submit_raw_draw"))));
      }
      W8(7);
    }
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(g_hleGxState.stagingLen, 0u);
    if (refusal == 0) {
      EXPECT_THAT(calls, ElementsAre("submit_raw_draw(0x90, 0, " + vertices + ", 2000, 6000)"));
      continue;
    }
    // One raw attempt, GXBegin, 2000 positions and GXEnd make 2003 calls.
    ASSERT_EQ(calls.size(), 2003u);
    EXPECT_THAT(calls[0], testing::StartsWith("submit_raw_draw(0x90, 0, "));
    EXPECT_EQ(calls[1], "GXBegin(0x90, 0, 2000)");
    EXPECT_EQ(calls[2], "GXPosition3u8(0, 0, 7)");
    // Vertex 0 is at index 2, so index 2001 is vertex 1999, whose low byte is 1999 - 7 x 256 =
    // 207.
    EXPECT_EQ(calls[2001], "GXPosition3u8(0, 207, 7)");
    EXPECT_EQ(calls.back(), "GXEnd()");
  }
}

TEST_F(GxBridgeTest, ADrawWithAnIndexedAttributeStartsItsStreamAtOnce) {
  Cp(0x50, 2u << 9);  // position: 8-bit index
  Cp(0x70, 0x1 | (4u << 1));  // XYZ F32
  W8(0x98);
  W16(1);
  // The three header bytes are enough to begin: unlike a direct draw, an indexed one does not wait
  // for its vertex bytes.
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x98, 0, 1)"));
  W8(0);
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x98, 0, 1)", "GXPosition3f32(0, 0, 0)", "GXEnd()"))
      << "no array bound: a zero position";
}

TEST_F(GxBridgeTest, AnEightBitIndexReadsTheElementAtBasePlusIndexTimesStride) {
  constexpr uint32_t kArray = 0x80200000;
  // Index 5 with a stride of 12 reads from base + 60. Nothing is written at the array's start, so
  // ignoring the index or the stride would not give 1, 2, -3.
  Memory::Write32(kArray + 60, 0x3F800000);  // 1.0
  Memory::Write32(kArray + 64, 0x40000000);  // 2.0
  Memory::Write32(kArray + 68, 0xC0400000);  // -3.0
  Cp(0x50, 2u << 9);
  Cp(0x70, 0x1 | (4u << 1));
  // Register 0xA0 holds the position array's base address and 0xB0 its stride in bytes.
  Cp(0xA0, kArray);
  Cp(0xB0, 12);
  W8(0x90);
  W16(1);
  W8(5);
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x90, 0, 1)", "GXPosition3f32(1, 2, -3)", "GXEnd()"));
}

TEST_F(GxBridgeTest, BytesBehindAStreamedDrawWaitInTheStageForTheNextWrite) {
  Cp(0x50, 3u << 9);  // position: 16-bit index
  Cp(0x70, 0x1);
  // Opcode 0x90, count 1 and the first byte of the 16-bit index: the store ends in the middle of
  // the index.
  W32(0x90000100);
  W32(0x00610000);  // the index's second byte, then three bytes of a BP load
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x90, 0, 1)", "GXPosition3f32(0, 0, 0)", "GXEnd()"));
  EXPECT_EQ(g_hleGxState.stagingLen, 3u);
  // The stage holds 61 00 00, so these two bytes finish register 0x00 with the value 0x000102.
  W16(0x0102);
  EXPECT_EQ(Calls().back(), "GXApplyBPReg(0x00, 0x000102)");
}

TEST_F(GxBridgeTest, OnlyOpcode61IsABpLoadAndTheOtherUnknownBytesAreSkippedSingly) {
  // An empty stage after these ten bytes shows that none of them is kept waiting for operands.
  for (uint8_t opcode : {0x60, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x00, 0x48, 0x4F}) W8(opcode);
  EXPECT_EQ(g_hleGxState.stagingLen, 0u);
  W32(0x61000001);
  W8(0x02);
  EXPECT_THAT(Calls(), ElementsAre("GXApplyBPReg(0x00, 0x000102)"));
}

TEST_F(GxBridgeTest, ADisplayListCallWithZeroSizeConsumesNineBytesAndCallsNothing) {
  // One opcode byte, four of address and four of size make the nine bytes. A leftover byte would
  // show in the staged length.
  W8(0x40);
  W32(0x80300000);
  W32(0);
  EXPECT_EQ(g_hleGxState.stagingLen, 0u);
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(GxBridgeTest, ABurstDecodesCpAndXfLoadsWithoutStagingAndHandsOnItsIncompleteTail) {
  // The parts add up to 6 + 9 + 5 + 9 + 3 = 32 bytes, the size of a full burst.
  std::vector<uint8_t> burst = {0x08, 0x50, 0x00, 0x00, 0x02, 0x00,  // CP: position direct
                                0x10, 0x00, 0x00, 0x10, 0x00, 0x3F, 0x80, 0x00, 0x00,  // XF: one word
                                0x61, 0x41, 0x00, 0x00, 0x07,  // BP
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x61, 0x42, 0x00};  // 3 bytes of a BP load
  ASSERT_EQ(burst.size(), 32u);
  Burst(burst);
  // The CP value 0x00000200 has 1 in the field at bit 9, which is kept as the descriptor of
  // attribute 9, the position.
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 1u);
  EXPECT_THAT(Calls(), ElementsAre("GXCallDisplayList(10000010003F800000)", "GXApplyBPReg(0x41, 0x000007)"));
  EXPECT_EQ(g_hleGxState.stagingLen, 3u);
  W16(0x0009);
  EXPECT_EQ(Calls().back(), "GXApplyBPReg(0x42, 0x000009)");
}

TEST_F(GxBridgeTest, ADrawSplitOverTwoBurstsIsSubmittedOnceWithTheLoadBehindIt) {
  DirectU8Positions();
  // Seven of the draw's nine bytes. The next burst brings the other two and a complete BP load.
  Burst({0x90, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04});
  EXPECT_THAT(Calls(), IsEmpty());
  Burst({0x05, 0x06, 0x61, 0x00, 0x00, 0x00, 0x01});
  EXPECT_THAT(Calls(), ElementsAre("submit_raw_draw(0x90, 0, 010203040506, 2, 6)", "GXApplyBPReg(0x00, 0x000001)"));
  EXPECT_EQ(g_hleGxState.stagingLen, 0u);
}

TEST_F(GxBridgeTest, TheCommandsBehindAStreamedDrawInTheSameBurstAreDecodedWithIt) {
  Cp(0x50, 3u << 9);  // position: 16-bit index
  Cp(0x70, 0x1);
  Burst({0x90, 0x00, 0x01, 0x00, 0x00, 0x61, 0x00, 0x00, 0x01, 0x02});
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x90, 0, 1)", "GXPosition3f32(0, 0, 0)", "GXEnd()",
                                   "GXApplyBPReg(0x00, 0x000102)"));
  EXPECT_EQ(g_hleGxState.stagingLen, 0u);
}

TEST_F(GxBridgeTest, WhileAListIsRecordedABurstThatFitsLandsByteForByteInIt) {
  constexpr uint32_t kList = 0x80300000;
  g_dlRecordState = {kList, 64, kList, 0, true};
  std::vector<uint8_t> burst;
  // The bytes run from 0x61 to 0x74. Outside a recording the first five would be a BP load, so the
  // empty log shows that recorded bytes are not decoded.
  for (uint8_t i = 0; i < 20; ++i) burst.push_back(static_cast<uint8_t>(0x61 + i));
  Burst(burst);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(Memory::Read8(kList + i), 0x61 + i);
  EXPECT_EQ(g_dlRecordState.cursor, kList + 20);
  EXPECT_EQ(g_dlRecordState.written, 20u);
  EXPECT_THAT(GxRecorder::Log(), IsEmpty());
}

TEST_F(GxBridgeTest, AnAppendPastTheListBufferStoresNothingAndRaisesTheOverflowFlag) {
  constexpr uint32_t kList = 0x80300000;
  Memory::Write32(kList + 8, 0xAAAAAAAA);
  // Six of the eight bytes are used, and a four-byte store would end at 10. The store is refused
  // whole rather than split, so the cursor stays at 6.
  g_dlRecordState = {kList, 8, kList + 6, 6, true};
  W32(0x61000001);
  EXPECT_EQ(Memory::Read32(kList + 8), 0xAAAAAAAAu) << "nothing written past the buffer";
  EXPECT_EQ(Memory::Read8(GxBridge::kDisplayListOverflowFlag), 1u);
  EXPECT_EQ(g_dlRecordState.cursor, kList + 6);
}

TEST_F(GxBridgeTest, GXBeginWhileRecordingWritesItsHeaderIntoTheList) {
  constexpr uint32_t kList = 0x80300000;
  g_dlRecordState = {kList, 32, kList, 0, true};
  // The header is three bytes: primitive and format joined as 0x90 | 2 = 0x92, then the count as a
  // big-endian half-word.
  GX__Begin_800357d0(0x90, 2, 6);
  EXPECT_EQ(Memory::Read8(kList), 0x92u);
  EXPECT_EQ(Memory::Read16(kList + 1), 0x0006u);
  EXPECT_THAT(GxRecorder::Log(), IsEmpty());
}

TEST_F(GxBridgeTest, GXBeginWithCountZeroArmsNothing) {
  DirectU8Positions();
  GX__Begin_800357d0(0x90, 0, 0);
  // Had the empty begin armed a stream, these bytes would be taken as vertex data instead of a BP
  // load.
  W32(0x61000001);
  W8(0x02);
  EXPECT_THAT(Calls(), ElementsAre("GXApplyBPReg(0x00, 0x000102)"));
}

TEST_F(GxBridgeTest, AStreamArmedByGXBeginBeginsAtTheFirstVertexWrite) {
  Cp(0x50, 1u << 9);
  Cp(0x70, 0x1 | (3u << 1));  // XYZ S16
  // The guest's call only arms the stream. The layer's GXBegin is logged once the first vertex
  // store arrives.
  GX__Begin_800357d0(0x98, 0, 1);
  EXPECT_THAT(Calls(), IsEmpty());
  W16(1);
  // 0xFFFE is -2 as a signed half-word. With two of three components in, the begin is logged but
  // the position is not.
  W16(0xFFFE);
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x98, 0, 1)"));
  W16(3);
  EXPECT_THAT(Calls(), ElementsAre("GXBegin(0x98, 0, 1)", "GXPosition3s16(1, -2, 3)", "GXEnd()"));
}

TEST_F(GxBridgeTest, TheFirstDrawWithoutAGameAlphaCompareSetsTheDefaultOnce) {
  // With the flag clear, the first draw sends a default compare ahead of itself. The second
  // identical draw must not send it again.
  g_alphaCompareValid = false;
  DirectU8Positions();
  W8(0xB8);
  W16(1);
  W16(0x0102);
  W8(0x03);
  W8(0xB8);
  W16(1);
  W16(0x0102);
  W8(0x03);
  EXPECT_THAT(Calls(), ElementsAre("GXSetAlphaCompare(7, 0, 0, 7, 0)", "submit_raw_draw(0xB8, 0, 010203, 1, 3)",
                                   "submit_raw_draw(0xB8, 0, 010203, 1, 3)"));
}

TEST_F(GxBridgeTest, AListRecordedThroughThePipeHoldsExactlyTheBytesWritten) {
  constexpr uint32_t kList = 0x80300000;
  testing::internal::CaptureStderr();
  GX__Init_80031de0(0x80500000, 0x40000);
  testing::internal::GetCapturedStderr();
  Memory::Write32(GxData::kBlock + 0x100, 0x12345678);
  GX__BeginDisplayList_800397a0(kList, 64);
  Memory::Write32(GxData::kBlock + 0x100, 0);  // changed while recording, restored at the end
  W32(0x61000001);
  W8(0x02);
  // The size is the exact number of bytes recorded, 4 + 1, without padding.
  EXPECT_EQ(GX__EndDisplayList_80039860(), 5u);
  EXPECT_EQ(Memory::Read32(kList), 0x61000001u);
  EXPECT_EQ(Memory::Read8(kList + 4), 0x02u);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x100), 0x12345678u);
  EXPECT_EQ(Memory::Read8(GxData::kBlock + GxData::kInListFlag), 0u);
  EXPECT_THAT(Calls(), testing::Not(testing::Contains(testing::HasSubstr("GXApplyBPReg"))));
}

TEST_F(GxBridgeTest, AnOverflowedListReportsSizeZeroAndTheNextListStartsClean) {
  constexpr uint32_t kList = 0x80300000;
  testing::internal::CaptureStderr();
  GX__Init_80031de0(0x80500000, 0x40000);
  testing::internal::GetCapturedStderr();
  // The word fills this four-byte buffer exactly, and the single byte after it overflows.
  GX__BeginDisplayList_800397a0(kList, 4);
  W32(0x61000001);
  W8(0x02);
  EXPECT_EQ(GX__EndDisplayList_80039860(), 0u);
  GX__BeginDisplayList_800397a0(kList, 32);
  W8(0x00);
  // A size of 1 shows that the overflow of the previous list was cleared; if it had carried over,
  // this list would report 0 as well.
  EXPECT_EQ(GX__EndDisplayList_80039860(), 1u);
}

TEST_F(GxBridgeTest, RandomPipeStreamsNeverLeaveTheStageBoundsNorThrow) {
  // A fixed seed makes a failing stream come back on each run.
  std::mt19937 random(26);
  uint64_t furthestStageEnd = 0;
  testing::internal::CaptureStderr();  // the reports of reads outside guest memory
  for (int stream = 0; stream < 3000; ++stream) {
    // Each stream starts with fresh decoder state and an empty stage, so a command cut off at the
    // end of one stream cannot swallow the start of the next.
    g_hleGxState = {};
    GxBridge::ClearPipeStage();
    GxRecorder::Log().clear();
    // A random layout: descriptor and format 0 from the pipe itself, arrays at guest RAM and now and then at any
    // address with any stride (the GPU reading outside guest memory is no fault).
    Cp(0x50, random() & 0x1FFFF);
    Cp(0x60, random() & 0xFFFF);
    Cp(0x70, static_cast<uint32_t>(random()));
    const bool anyArrays = random() % 8 == 0;
    for (uint8_t reg = 0xA0; reg < 0xB0; ++reg) {
      Cp(reg, anyArrays ? static_cast<uint32_t>(random()) : 0x80200000 + (random() & 0xFFF0));
    }
    for (uint8_t reg = 0xB0; reg < 0xC0; ++reg) Cp(reg, anyArrays ? static_cast<uint32_t>(random()) : random() & 0xFF);
    const int writes = 1 + static_cast<int>(random() % 400);
    for (int i = 0; i < writes; ++i) {
      const uint32_t value = static_cast<uint32_t>(random());
      // Draw and XF opcodes often, so long commands and streams are reached.
      const uint32_t head = (random() % 4 == 0) ? (0x80 | (value & 0x3F)) << 24 : value;
      switch (random() % 4) {
        case 0: W8(head >> 24); break;
        case 1: W16(head >> 16); break;
        case 2: W32(head); break;
        default: {
          uint8_t bytes[32];
          for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
          GxBridge::PipeWriteBurst(bytes, 1 + static_cast<uint32_t>(random() % 32));
        }
      }
      // Position plus length is the end of the staged bytes. The largest value is kept over the
      // whole run and compared with the stage's size once at the end.
      furthestStageEnd = std::max(furthestStageEnd, g_hleGxState.stagingPos + g_hleGxState.stagingLen);
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_LE(furthestStageEnd, GxBridge::kStageBytes);
}

// The same random command stream written as stores and as bursts of random sizes reaches the renderer as the same
// calls in the same order.
TEST_F(GxBridgeTest, BurstsOfAnySizeDecodeAStreamAsItsStoresDo) {
  std::mt19937 random(55);
  for (int stream = 0; stream < 300; ++stream) {
    std::vector<uint8_t> bytes;
    // Appends a word most significant byte first, the order in which the pipe takes a 32-bit
    // store.
    auto put32 = [&bytes](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    };
    static constexpr uint32_t kPositionBytes[5] = {3, 3, 6, 6, 12};  // XYZ of U8, S8, U16, S16, F32
    // Three bytes matches the U8 XYZ layout that both passes set before they replay the stream.
    uint32_t vertexBytes = 3;
    const int commands = 1 + static_cast<int>(random() % 60);
    for (int c = 0; c < commands; ++c) {
      switch (random() % 7) {
        case 0: bytes.push_back(0x61); put32(static_cast<uint32_t>(random())); break;
        case 1: {
          const uint32_t type = random() % 5;
          bytes.insert(bytes.end(), {0x08, 0x70});
          put32(0x1 | type << 1);
          // Later draws must carry exactly as many bytes as the new layout asks for, or the
          // decoder would read vertex bytes as opcodes.
          vertexBytes = kPositionBytes[type];
          break;
        }
        case 2: {
          const uint32_t words = random() % 20;
          bytes.insert(bytes.end(), {0x10, 0x00, static_cast<uint8_t>(words), 0x00, 0x00});
          // The count field is one less than the number of words, hence the inclusive bound: a
          // field of 0 still carries one word.
          for (uint32_t w = 0; w <= words; ++w) put32(static_cast<uint32_t>(random()));
          break;
        }
        case 3: bytes.push_back(0x00); break;
        default: {
          // Counts run from 0 to 11, so empty draws, which have only a header, are part of the
          // mix.
          const uint16_t count = static_cast<uint16_t>(random() % 12);
          bytes.insert(bytes.end(), {static_cast<uint8_t>(0x90 + random() % 2 * 0x08), 0x00,
                                     static_cast<uint8_t>(count)});
          for (uint32_t b = 0; b < count * vertexBytes; ++b) bytes.push_back(static_cast<uint8_t>(random()));
        }
      }
    }
    std::vector<std::string> logs[2];
    // Pass 0 writes single bytes and gives the reference log; pass 1 cuts the same bytes into
    // bursts of 1 to 64.
    for (int asBursts = 0; asBursts < 2; ++asBursts) {
      g_hleGxState = {};
      // Both passes must start from the same state, or the logs could differ because of what the
      // first pass left behind rather than how the bytes were cut.
      GxBridge::g_appliedVtxState = {};
      GxBridge::ClearPipeStage();
      Cp(0x50, 1u << 9);
      Cp(0x70, 0x1);
      GxRecorder::Log().clear();
      size_t at = 0;
      while (at < bytes.size()) {
        if (asBursts == 0) {
          W8(bytes[at++]);
          continue;
        }
        const size_t piece = std::min<size_t>(bytes.size() - at, 1 + random() % 64);
        GxBridge::PipeWriteBurst(bytes.data() + at, static_cast<uint32_t>(piece));
        at += piece;
      }
      logs[asBursts] = GxRecorder::Log();
    }
    ASSERT_EQ(logs[1], logs[0]) << "stream " << stream;
  }
}

namespace {
// A BP handler that throws once, at register 0x41, after recording what it was given.
bool g_bpThrowsAt41 = false;
void BpThrowingOnceAt41(uint8_t reg, uint32_t value) {
  GxRecorder::kRecordingGx.applyBpReg(reg, value);
  if (reg == 0x41 && g_bpThrowsAt41) {
    // Cleared before the throw, since nothing after it runs. Later loads of the same register then
    // go through.
    g_bpThrowsAt41 = false;
    throw std::runtime_error("bp handler failed");
  }
}
}  // namespace

TEST_F(GxBridgeTest, AHandlerThatThrowsHasItsCommandDroppedWithAWarningAndNoStoreThrows) {
  // Three BP loads and 17 skipped bytes: 32 bytes, one burst or eight word stores.
  std::vector<uint8_t> bytes;
  // The register number is also the value's low byte, so each logged call shows which load it came
  // from: 0x41 gives 0x000041.
  for (uint8_t reg = 0x40; reg <= 0x42; ++reg) bytes.insert(bytes.end(), {0x61, reg, 0x00, 0x00, reg});
  bytes.resize(32, 0x00);
  GxBridge::GxApi api = GxRecorder::kRecordingGx;
  api.applyBpReg = &BpThrowingOnceAt41;
  const GxBridge::ScopedGxApi scope(api);
  // The guest's float stores reach the bridge through the pipe's own entry, as in the program.
  const GatherPipe::Sink previous = GatherPipe::ActiveSink();
  GatherPipe::InstallSink({&GxBridge::PipeWrite8, &GxBridge::PipeWrite16, &GxBridge::PipeWrite32,
                           &GxBridge::PipeWriteFloat, &GxBridge::PipeWriteBurst});
  enum class Stores { Words, Floats, Burst };
  for (const Stores stores : {Stores::Words, Stores::Floats, Stores::Burst}) {
    SCOPED_TRACE(static_cast<int>(stores));
    // Each pass expects the warning in full, so the state left by the previous pass's warning is
    // reset first.
    GxBridge::ResetPipeWarnings();
    GxRecorder::Log().clear();
    g_bpThrowsAt41 = true;
    testing::internal::CaptureStderr();
    if (stores == Stores::Burst) {
      EXPECT_NO_THROW(Burst(bytes));
    } else {
      for (size_t at = 0; at < bytes.size(); at += 4) {
        const uint32_t word = uint32_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        if (stores == Stores::Words) {
          EXPECT_NO_THROW(W32(word));
        } else {
          // The bit cast keeps the four command bytes unchanged, so the float entry must produce
          // the same calls as the word entry.
          EXPECT_NO_THROW(GX_HLE_FIFO_WriteFloat(std::bit_cast<float>(word)));
        }
      }
    }
    // One more skipped byte shows that the pipe still takes stores after the failure.
    EXPECT_NO_THROW(W8(0x00));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[gx] gather-pipe command dropped: bp handler failed\n");
    EXPECT_THAT(Calls(), ElementsAre("GXApplyBPReg(0x40, 0x000040)", "GXApplyBPReg(0x41, 0x000041)",
                                     "GXApplyBPReg(0x42, 0x000042)"));
    EXPECT_EQ(g_hleGxState.stagingLen, 0u);
  }
  GatherPipe::InstallSink(previous);
}

TEST_F(GxBridgeTest, GuestStoresToThePipeWindowReachTheDecoder) {
  const GatherPipe::Sink previous = GatherPipe::ActiveSink();
  GatherPipe::InstallSink({&GxBridge::PipeWrite8, &GxBridge::PipeWrite16, &GxBridge::PipeWrite32,
                           &GxBridge::PipeWriteFloat, &GxBridge::PipeWriteBurst});
  // The word brings opcode 0x61, register 0x12 and 0x3456; the byte store after it adds 0x78 to
  // make the value 0x345678.
  PpcStoreComputed<uint32_t>(0xCC008000, 0x61123456);
  PpcStoreComputed<uint8_t>(0xCC008000, 0x78);
  PpcStoreComputed<uint8_t>(0xCC008000, 0x10);
  PpcStoreComputed<uint16_t>(0xCC008000, 0x0000);
  PpcStoreComputed<uint16_t>(0xCC008000, 0x1000);
  // The value is passed as a double and stored as a single: 1.5 becomes 0x3FC00000, the one data
  // word of the XF load.
  PpcStoreFloat32Computed(0xCC008000, 1.5);
  GatherPipe::InstallSink(previous);
  EXPECT_THAT(Calls(), ElementsAre("GXApplyBPReg(0x12, 0x345678)", "GXCallDisplayList(10000010003FC00000)"));
}
