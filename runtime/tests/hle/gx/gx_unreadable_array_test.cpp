// Draws whose vertex arrays the GPU cannot read (no region holds them, or an index times the stride runs past
// MEM1 or MEM2 or into the MMIO window), through the gather pipe and through a display list alike: a draw over an
// unreadable array is dropped whole, an element outside guest memory reads as zeros, no store throws, and the
// failures are reported once per kind and MiB, then as counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_display_list_call.h"
#include "memory/memory.h"
#include "support/substring_count.h"

using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {
// Sends one indexed position layout over bad vertex arrays by two routes: straight into the gather
// pipe, and as a display list written to guest memory and then called. IndexedPositionLayout loads
// the CP registers first, a Path's draw function then sends the vertices, and the tests compare
// the recorded GX calls with the text captured from standard error. The bridge's failure counters
// outlive a draw, so the table-driven tests reset them before each case; otherwise a repeated
// failure would be counted without the line they look for.
constexpr uint32_t kList = 0x80300000;

struct UnreadableArray {
  const char* name;
  uint32_t base;    // as the game loads it into CP register 0xA0
  uint32_t stride;  // CP register 0xB0
  uint16_t index;
  std::vector<std::string> calls;
  const char* report;
};

// Empty means that not even GXBegin reaches the layer.
const std::vector<std::string> kDropped = {};
const std::vector<std::string> kZeroPosition = {"GXBegin(0x98, 0, 1)", "GXPosition3f32(0, 0, 0)", "GXEnd()"};

// The reported element address is the base without its top bit plus index times stride: 0x817FFFF4
// gives 0x017FFFF4 + 1 * 12 = 0x1800000, and 0x80000010 gives 0x10 + 0xCC007FF0 = 0xCC008000. The
// first case fails on the base itself, before any index counts, so it is the one that drops its
// draw.
const UnreadableArray kCases[] = {
    {"an array no region holds", 0x0C008000, 12, 0, kDropped,
     "[gx] vertex array at 0x8c008000 lies in no guest memory; its draw is dropped"},
    {"an element past the end of MEM1", 0x817FFFF4, 12, 1, kZeroPosition,
     "[gx] vertex array element at 0x1800000 (+0xc) lies in no guest memory; read as zeros"},
    {"an element past the end of MEM2", 0x97FFFFF4, 12, 1, kZeroPosition,
     "[gx] vertex array element at 0x18000000 (+0xc) lies in no guest memory; read as zeros"},
    {"an element in the gather pipe", 0x80000010, 0xCC007FF0, 1, kZeroPosition,
     "[gx] vertex array element at 0xcc008000 (+0xc) lies in no guest memory; read as zeros"},
    {"an element in the MMIO window", 0x80000010, 0xCBFFFFF0, 1, kZeroPosition,
     "[gx] vertex array element at 0xcc000000 (+0xc) lies in no guest memory; read as zeros"},
};

// Position: 16-bit index, XYZ of floats, the array from the case.
void IndexedPositionLayout(uint32_t base, uint32_t stride) {
  GxBridgeTest::Cp(0x50, 3u << 9);
  // Bit 0 selects XYZ and type 4 a 32-bit float, so an element is 12 bytes: the +0xc in the
  // reports.
  GxBridgeTest::Cp(0x70, 0x1 | (4u << 1));
  GxBridgeTest::Cp(0xA0, base);
  GxBridgeTest::Cp(0xB0, stride);
}

// Builds the opcode, a big-endian 16-bit count and the same index for each vertex: one vertex of
// index 1 is 98 00 01 00 01.
std::vector<uint8_t> StripDraw(uint32_t vertexCount, uint16_t index) {
  std::vector<uint8_t> bytes = {0x98, static_cast<uint8_t>(vertexCount >> 8), static_cast<uint8_t>(vertexCount)};
  for (uint32_t v = 0; v < vertexCount; ++v) {
    bytes.push_back(static_cast<uint8_t>(index >> 8));
    bytes.push_back(static_cast<uint8_t>(index));
  }
  return bytes;
}

void DrawThroughThePipe(uint32_t vertexCount, uint16_t index) {
  GxBridgeTest::W8(0x98);
  GxBridgeTest::W16(vertexCount);
  for (uint32_t v = 0; v < vertexCount; ++v) GxBridgeTest::W16(index);
}

void DrawThroughAList(uint32_t vertexCount, uint16_t index) {
  // The list is padded with zero bytes, which are no-ops to the command processor, up to a
  // multiple of 32: 5 bytes become 32, and 1000 vertices (2003 bytes) become 2016.
  std::vector<uint8_t> list = StripDraw(vertexCount, index);
  while (list.size() % 32 != 0) list.push_back(0x00);
  for (size_t i = 0; i < list.size(); ++i) Memory::Write8(kList + static_cast<uint32_t>(i), list[i]);
  GX__CallDisplayList_80039910(kList, static_cast<uint32_t>(list.size()));
}

struct Path {
  const char* name;
  void (*draw)(uint32_t vertexCount, uint16_t index);
};
constexpr Path kPaths[] = {{"the gather pipe", &DrawThroughThePipe}, {"a display list", &DrawThroughAList}};
}  // namespace

TEST_F(GxBridgeTest, ADrawOverAnUnreadableArrayIsDroppedOrReadsZerosAndNoStoreThrows) {
  for (const Path& path : kPaths) {
    for (const UnreadableArray& c : kCases) {
      SCOPED_TRACE(std::string(path.name) + ", " + c.name);
      // Both paths run the same arrays, so without the reset the second path would find its
      // failure already reported.
      GxBridge::ResetUnreadableReports();
      IndexedPositionLayout(c.base, c.stride);
      GxRecorder::Log().clear();
      testing::internal::CaptureStderr();
      EXPECT_NO_THROW(path.draw(1, c.index));
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_THAT(Calls(), ElementsAreArray(c.calls));
      EXPECT_THAT(log, HasSubstr(c.report));
      EXPECT_EQ(CountOf(log, "\n"), 1) << log;
      // Even a dropped draw must consume its vertex bytes and close the stream.
      EXPECT_FALSE(g_hleGxState.streamActive);
      // The pipe goes on behind the draw.
      GxRecorder::Log().clear();
      // A BP load with register 0x12 in the top byte and 0x345678 below it. Had the decoder lost
      // its place, these bytes would be taken for vertex data.
      W8(0x61);
      W32(0x12345678);
      EXPECT_THAT(Calls(), testing::ElementsAre("GXApplyBPReg(0x12, 0x345678)"));
    }
  }
}

TEST_F(GxBridgeTest, AThousandVertexDrawOverAnUnreadableArrayWritesAFewLinesAndNoFaultReport) {
  struct Long {
    const char* name;
    uint32_t base;
    uint16_t index;
    int lines;  // the first failure, then the counts at 16 and 256
  };
  // An unreadable array fails once for the whole draw, while bad elements fail once per vertex:
  // 1000 failures print the first and pass the marks at 16 and 256.
  const Long kLong[] = {{"an array no region holds", 0x0C008000, 0, 1},
                        {"every element past the end of MEM1", 0x817FFFF4, 1, 3}};
  for (const Path& path : kPaths) {
    for (const Long& c : kLong) {
      SCOPED_TRACE(std::string(path.name) + ", " + c.name);
      GxBridge::ResetUnreadableReports();
      IndexedPositionLayout(c.base, 12);
      testing::internal::CaptureStderr();
      EXPECT_NO_THROW(path.draw(1000, c.index));
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(CountOf(log, "\n"), c.lines) << log;
      EXPECT_THAT(log, Not(HasSubstr("[memory]")));
    }
  }
}

TEST_F(GxBridgeTest, RepeatedFailedReadsOfAKindInAMiBAreCountedAfterTheFirst) {
  IndexedPositionLayout(0x0C008000, 12);
  testing::internal::CaptureStderr();
  // Three vertices a draw still make one failure each time, so this adds 300 and not 900.
  for (int i = 0; i < 300; ++i) DrawThroughAList(3, 0);
  // Here the list itself lies in no region, which is another kind of failure with its own count.
  for (int i = 0; i < 20; ++i) GX__CallDisplayList_80039910(0x98000000, 64);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[gx] vertex array at 0x8c008000 lies in no guest memory; its draw is dropped; further "
                             "ones in 0x8c000000-0x8c0fffff are counted\n"));
  EXPECT_THAT(log, HasSubstr("[gx] draw with an unreadable vertex array: 16 failures in 0x8c000000-0x8c0fffff so far\n"));
  EXPECT_THAT(log, HasSubstr("[gx] draw with an unreadable vertex array: 256 failures in 0x8c000000-0x8c0fffff so far\n"));
  EXPECT_THAT(log, HasSubstr("[gx] GX guest pointer: memory error at 0x98000000 (no mapped region)"));
  EXPECT_THAT(log, HasSubstr("[gx] GX guest pointer: 16 failures in 0x98000000-0x980fffff so far\n"));
  // Three lines for the 300 dropped draws (first, 16, 256) and two for the 20 list calls (first,
  // 16).
  EXPECT_EQ(CountOf(log, "\n"), 5) << log;
  EXPECT_THAT(log, Not(HasSubstr("[memory]")));
  // The total takes in the failures that printed nothing: 300 + 20.
  EXPECT_EQ(GxBridge::UnreadableCount(), 320u);
  EXPECT_THAT(Calls(), IsEmpty());
}
