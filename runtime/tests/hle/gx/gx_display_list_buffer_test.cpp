// Display lists the game opens over buffers the recorder must not write (the gather pipe and the rest of the MMIO
// window, past the end of guest RAM, over the GX library's own state): each is refused when it opens, with a
// capped warning; the pipe's bytes go nowhere, no store comes back into the pipe, and the list closes with size 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_init.h"
#include "memory/gather_pipe.h"
#include "memory/memory.h"
#include "support/substring_count.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {
// The pipe's stores reach the bridge, as in the program, not the tests' recorder.
class ScopedBridgeSink {
 public:
  ScopedBridgeSink() : previous_(GatherPipe::ActiveSink()) {
    GatherPipe::InstallSink({&GxBridge::PipeWrite8, &GxBridge::PipeWrite16, &GxBridge::PipeWrite32,
                             &GxBridge::PipeWriteFloat, &GxBridge::PipeWriteBurst});
  }
  ~ScopedBridgeSink() { GatherPipe::InstallSink(previous_); }

 private:
  GatherPipe::Sink previous_;
};

void InitGx() {
  testing::internal::CaptureStderr();
  GX__Init_80031de0(0x80500000, 0x40000);
  testing::internal::GetCapturedStderr();
}

// What the game writes while its list is open: a BP load in single stores, then one 32-byte burst of them.
void WriteCommands() {
  GX_HLE_FIFO_Write8(0x61);
  GX_HLE_FIFO_Write32(0x12345678);
  uint8_t burst[32] = {};
  for (uint32_t at = 0; at + 5 <= sizeof(burst); at += 5) {
    burst[at] = 0x61;
    burst[at + 1] = static_cast<uint8_t>(0x40 + at);
  }
  GX_HLE_FIFO_WriteBurst(burst, sizeof(burst));
}

struct RefusedBuffer {
  const char* name;
  uint32_t list;
  uint32_t size;
  uint32_t untouched;  // a guest byte the list must leave alone (0: none to look at)
};

// What opening and closing a list do in the layer: a flush and the CPU FIFO object swapped, each time.
const std::vector<std::string> kOpenAndClose = {"GXFlush()", "GXGetCPUFifo()", "GXSetCPUFifo(object)",
                                                "GXFlush()", "GXGetCPUFifo()", "GXSetCPUFifo(object)"};

constexpr RefusedBuffer kRefused[] = {
    {"the gather pipe", 0xCC008000, 0x60, 0},
    {"the MMIO window", 0xCC000000, 0x60, 0},
    {"a range running into the MMIO window", 0xCBFFFFE0, 0x40, 0},
    {"past the end of MEM1, into the overlay behind it", 0x817FFFE0, 0x60, 0x81800000},
    {"past the end of MEM2", 0x97FFFFE0, 0x60, 0x97FFFFE0},
    {"past the top of the address space", 0xFFFFFFE0, 0x40, 0},
    {"over the display-list FIFO object", 0x8070CDC0, 0x60, 0x8070CDC0},
    {"over the GX data save area, through the uncached mirror", 0xC070CE40, 0x40, 0x8070CE40},
};
}  // namespace

TEST_F(GxBridgeTest, AListBufferTheRecorderMayNotWriteIsRefusedAndTheListClosesEmpty) {
  const ScopedBridgeSink sink;
  InitGx();
  for (const RefusedBuffer& c : kRefused) {
    SCOPED_TRACE(c.name);
    ResetDisplayListRecordWarnings();
    GxRecorder::Log().clear();
    if (c.untouched != 0) Memory::Write8(c.untouched, 0xA5);
    testing::internal::CaptureStderr();
    GX__BeginDisplayList_800397a0(c.list, c.size);
    WriteCommands();
    const uint32_t size = GX__EndDisplayList_80039860();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(size, 0u);
    EXPECT_THAT(log, HasSubstr(fmt::format("[gx] GXBeginDisplayList: refusing the list buffer 0x{:08X} (+0x{:X})",
                                           c.list, c.size)));
    EXPECT_THAT(Calls(), testing::ElementsAreArray(kOpenAndClose)) << "the list's commands are neither recorded nor drawn";
    if (c.untouched != 0) {
      EXPECT_EQ(Memory::Read8(c.untouched), 0xA5);
    }
    EXPECT_FALSE(g_dlRecordState.active);
    EXPECT_EQ(g_hleGxState.stagingLen, 0u);
  }
  // The pipe decodes again once the list is closed.
  GxRecorder::Log().clear();
  GX_HLE_FIFO_Write8(0x61);
  GX_HLE_FIFO_Write32(0x12345678);
  EXPECT_THAT(Calls(), testing::ElementsAre("GXApplyBPReg(0x12, 0x345678)"));
}

TEST_F(GxBridgeTest, RefusedListBuffersAreWarnedAboutAtMostThirtyTwoTimes) {
  const ScopedBridgeSink sink;
  InitGx();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 40; ++i) {
    GX__BeginDisplayList_800397a0(0xCC008000, 0x60);
    GX_HLE_FIFO_Write8(0x00);
    GX__EndDisplayList_80039860();
  }
  EXPECT_EQ(CountOf(testing::internal::GetCapturedStderr(), "refusing the list buffer"), 32);
}

TEST_F(GxBridgeTest, TheRecorderNeverStoresIntoThePipeWhateverItsBuffer) {
  const ScopedBridgeSink sink;
  for (const uint32_t list : {0xCC008000u, 0xCC0080F0u, 0xCC000000u}) {
    SCOPED_TRACE(list);
    g_dlRecordState = {list, 0x100, list, 0, true};
    GxBridge::DropStoreLimit();
    GX_HLE_FIFO_Write8(0x61);
    GX_HLE_FIFO_Write16(0x1234);
    GX_HLE_FIFO_Write32(0x56789ABC);
    const uint8_t burst[32] = {0x61};
    GX_HLE_FIFO_WriteBurst(burst, sizeof(burst));
    EXPECT_EQ(g_dlRecordState.cursor, list);
    EXPECT_EQ(g_dlRecordState.written, 0u);
  }
  g_dlRecordState = {};
  EXPECT_THAT(Calls(), IsEmpty());
}
