// GXInit's guest state: the data block pointer, its register images, the handler table and the FIFO objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_init.h"
#include "hle/os/interrupts.h"
#include "memory/memory.h"

using testing::ElementsAre;

namespace {
// The setter returns the handler it replaces, so the table is read by swapping in 0 and then
// putting the old value back. Between the two calls the interrupt has no handler.
uint32_t HandlerOf(uint32_t interrupt) {
  const uint32_t handler = __OSSetInterruptHandler_8004af80_hle(interrupt, 0);
  __OSSetInterruptHandler_8004af80_hle(interrupt, handler);
  return handler;
}
}  // namespace

TEST_F(GxBridgeTest, GXInitLeavesTheDataBlockAsTheConsoleLibraryWould) {
  // Garbage planted before the call: the zero expected at 0x300 below can then only come from the
  // init clearing that word.
  Memory::Write32(GxData::kBlock + 0x300, 0xDEADBEEF);
  // Every interrupt starts masked, so the cleared bits checked below must be the init's doing.
  OsHleInternal::g_interrupt_mask = 0xFFFFFFFF;
  testing::internal::CaptureStderr();
  EXPECT_EQ(GX__Init_80031de0(0x80500000, 0x40000), 0x8070C490u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[gx] GX initialized, FIFO at 0x8070C490 (base=0x80500000 size=0x00040000)\n");
  EXPECT_EQ(Memory::Read32(0x806F6D40), 0x8070C510u);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x128), 0x31000000u);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x144), 0x3F000000u);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x108), 0x30000000u);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x07C), 0x22000000u);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x170), 0x27000000u);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x174), 0x0F0000FFu);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x300), 0u);
  EXPECT_EQ(Memory::Read8(GxData::kBlock + 0x5F9), 1u);
  EXPECT_EQ(Memory::Read8(GxData::kBlock + 0x5FA), 1u);
  EXPECT_EQ(Memory::Read16(GxData::kBlock + 0x00A), 0xFu);
  EXPECT_EQ(HandlerOf(17), 0x80032BB0u);
  EXPECT_EQ(HandlerOf(18), 0x80035380u);
  EXPECT_EQ(HandlerOf(19), 0x80035460u);
  // Interrupt n has the mask bit 0x80000000 >> n: 17, 18 and 19 give 0x4000, 0x2000 and 0x1000,
  // together 0x7000. A clear bit means unmasked.
  EXPECT_EQ(OsHleInternal::g_interrupt_mask & 0x7000, 0u) << "CP and both PE interrupts unmasked";
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXInit(buffer, 262144)", "GXInitFifoBase(object, buffer, 262144)",
                                             "GXSetCPUFifo(object)", "GXSetGPFifo(object)"));
}

TEST_F(GxBridgeTest, GXInitWithoutABufferStillInitialisesTheLayer) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(GX__Init_80031de0(0, 0x40000), 0x8070C490u);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(GxRecorder::Log()[0], "GXInit(null, 262144)");
}

TEST_F(GxBridgeTest, GXInitResetsTheDisplayListRecorder) {
  // The fields are the buffer's start, its size, the cursor, the bytes written and the active
  // flag. Here 16 of 64 bytes are used, so the cursor stands at start + 16.
  g_dlRecordState = {0x80300000, 64, 0x80300010, 16, true};
  testing::internal::CaptureStderr();
  GX__Init_80031de0(0x80500000, 0x40000);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(g_dlRecordState.active);
  EXPECT_EQ(g_dlRecordState.cursor, 0u);
}

TEST_F(GxBridgeTest, GetCpuFifoCopiesTheBoundObjectAndNothingForANullDestination) {
  // Each word of the 128-byte object holds its own offset, so a word copied to the wrong place or
  // left out shows up.
  for (uint32_t i = 0; i < 128; i += 4) Memory::Write32(GxData::kFifoObject + i, 0xA0000000 + i);
  GX__SetCPUFifo_80032ea0(GxData::kFifoObject);
  GX__GetCPUFifo_80033470(0x80300000);
  for (uint32_t i = 0; i < 128; i += 4) EXPECT_EQ(Memory::Read32(0x80300000 + i), 0xA0000000 + i);
  GxRecorder::Log().clear();
  GX__GetCPUFifo_80033470(0);
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXGetCPUFifo()"));
}

TEST_F(GxBridgeTest, AFifoObjectOutsideGuestMemoryReachesTheLayerAsNull) {
  testing::internal::CaptureStderr();
  // The object starts 64 bytes below 0x80000000, so its first half lies outside guest RAM although
  // its second half would reach into it.
  GX__SetGPFifo_80033080(0x7FFFFFC0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXSetGPFifo(null)"));
  EXPECT_THAT(err, testing::HasSubstr("[gx] GX guest pointer: memory error at 0x"));
}
