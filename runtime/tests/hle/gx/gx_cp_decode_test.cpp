// CP register decoding into the bridge's vertex state, and the binding of indexed XF arrays with the one rule
// for the loads that cannot be bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_cp_decode.h"
#include "hle/gx/gx_display_list_interpret.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "hle/gx/gx_vtx_state_snapshot.h"
#include "memory/memory_regions.h"

using testing::ElementsAre;
using testing::IsEmpty;

// The word holds one bit per matrix index from bit 0, then two bits per attribute from bit 9:
// position at 9, normal at 11, colour 0 at 13, colour 1 at 15. So 2u << 11 has to arrive as d[10]
// == 2.
TEST_F(GxBridgeTest, AVcdLowLoadSetsTheLowAttributesAndClearsTheNbtEntry) {
  // Entry 25 starts at 1 so that the last check can see the load clear it.
  g_hleGxState.vtxDesc[25] = 1;
  // matrix index 0 and 3, position direct, normal index8, colour 0 index16, colour 1 direct.
  GxCpDecode::ApplyCpRegWrite(0x50, 0x1 | 0x8 | (1u << 9) | (2u << 11) | (3u << 13) | (1u << 15));
  const uint32_t* d = g_hleGxState.vtxDesc;
  EXPECT_EQ(d[0], 1u);
  EXPECT_EQ(d[1], 0u);
  EXPECT_EQ(d[3], 1u);
  EXPECT_EQ(d[9], 1u);
  EXPECT_EQ(d[10], 2u);
  EXPECT_EQ(d[11], 3u);
  EXPECT_EQ(d[12], 1u);
  EXPECT_EQ(d[25], 0u);
}

// Coordinate n sits in bits 2n and 2n + 1 and lands in entry 13 + n: 3u << 14 is coordinate 7,
// entry 20. Entry 15 got no bits and has to read 0.
TEST_F(GxBridgeTest, AVcdHighLoadSetsTheEightTextureCoordinates) {
  GxCpDecode::ApplyCpRegWrite(0x60, 0x1 | (2u << 2) | (3u << 14));
  EXPECT_EQ(g_hleGxState.vtxDesc[13], 1u);
  EXPECT_EQ(g_hleGxState.vtxDesc[14], 2u);
  EXPECT_EQ(g_hleGxState.vtxDesc[15], 0u);
  EXPECT_EQ(g_hleGxState.vtxDesc[20], 3u);
}

TEST_F(GxBridgeTest, TheNormalOfVatAHasItsCountFromBit31AndItsFractionFromItsType) {
  // normal: bit 9 clear, type S16 (3) in bits 10-12, bit 31 set; position XYZ U16 frac 5; tex0 ST S8 frac 3.
  GxCpDecode::ApplyCpRegWrite(0x72, (1u << 31) | (3u << 10) | 0x1 | (2u << 1) | (5u << 4) | (1u << 21) | (1u << 22) |
                                        (3u << 25));
  // The low digit of register 0x72 picks format 2. The normal has no fraction bits in the word, so
  // the 14 follows from type S16; bit 31 turns its count into 2.
  const GxBridge::VtxAttrFmt* f = g_hleGxState.vtxAttrFmt[2];
  EXPECT_EQ(f[10], (GxBridge::VtxAttrFmt{2, 3, 14}));
  EXPECT_EQ(f[9], (GxBridge::VtxAttrFmt{1, 2, 5}));
  EXPECT_EQ(f[13], (GxBridge::VtxAttrFmt{1, 1, 3}));
}

// Coordinate 4 (entry 17) is split: count and type come from bits 27 to 30 of the first word, the
// fraction from the low five bits of the second. Each write must leave the other's part alone.
TEST_F(GxBridgeTest, VatBAndCShareTheFourthTextureCoordinate) {
  GxCpDecode::ApplyCpRegWrite(0x83, (1u << 27) | (4u << 28) | 0x1 | (2u << 1) | (9u << 4));
  GxCpDecode::ApplyCpRegWrite(0x93, 0x11 | (1u << 23) | (3u << 24) | (2u << 27));
  const GxBridge::VtxAttrFmt* f = g_hleGxState.vtxAttrFmt[3];
  EXPECT_EQ(f[14], (GxBridge::VtxAttrFmt{1, 2, 9}));
  EXPECT_EQ(f[17], (GxBridge::VtxAttrFmt{1, 4, 0x11}));
  EXPECT_EQ(f[20], (GxBridge::VtxAttrFmt{1, 3, 2}));
}

TEST_F(GxBridgeTest, WritingTheSameLayoutTwiceRaisesTheKeyOnce) {
  GxCpDecode::ApplyCpRegWrite(0x50, 1u << 9);
  GxCpDecode::ApplyCpRegWrite(0x70, 0);
  EXPECT_TRUE(g_hleGxState.vtxStateKeyDirty);
  // Lowered by hand, so that the same two words written again would show if they raised it.
  g_hleGxState.vtxStateKeyDirty = false;
  GxCpDecode::ApplyCpRegWrite(0x50, 1u << 9);
  GxCpDecode::ApplyCpRegWrite(0x70, 0);
  EXPECT_FALSE(g_hleGxState.vtxStateKeyDirty);
  GxCpDecode::ApplyCpRegWrite(0xA0, 0x80200000);
  GxCpDecode::ApplyCpRegWrite(0xB0, 12);
  EXPECT_FALSE(g_hleGxState.vtxStateKeyDirty) << "array registers never raise it";
}

TEST_F(GxBridgeTest, ArrayBasesAreKeptPhysicalOnlyWhereThatIsMapped) {
  GxCpDecode::ApplyCpRegWrite(0xA1, 0x00200000);
  // The expected base depends on the memory layout in use: the physical address if it is mapped,
  // otherwise its cached mirror.
  const uint32_t expected = Memory::Contains(0x00200000, 1) ? 0x00200000u : 0x80200000u;
  EXPECT_EQ(g_hleGxState.arrays[10].base, expected);
  GxCpDecode::ApplyCpRegWrite(0xA2, 0xD0100000);  // MEM2 uncached
  EXPECT_EQ(g_hleGxState.arrays[11].base & 0x1FFFFFFF, 0x10100000u);
  EXPECT_TRUE(Memory::Contains(g_hleGxState.arrays[11].base, 1));
  // Zero has to stay zero and not become the start of a mirror, since a base of 0 stands for no
  // array.
  GxCpDecode::ApplyCpRegWrite(0xA3, 0);
  EXPECT_EQ(g_hleGxState.arrays[12].base, 0u);
}

TEST_F(GxBridgeTest, AStrideIsStoredWholeAndOneAbove255RefusesTheIndexedXfLoad) {
  GxCpDecode::ApplyCpRegWrite(0xAC, 0x80200000);  // attribute 21, position matrices
  GxCpDecode::ApplyCpRegWrite(0xBC, 0x12345678);
  EXPECT_EQ(g_hleGxState.arrays[21].stride, 0x12345678u);
  // The word asks for index 2 and 11 + 1 words. The refusal has to come before the renderer is
  // told of the array, hence the empty call list.
  EXPECT_FALSE(GxStream::ApplyIndexedXfArrayForPacket(0x20, 0x0002B000));
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(GxBridgeTest, AnIndexedXfLoadBindsTheArrayUpToTheEndOfTheLoadedElement) {
  GxCpDecode::ApplyCpRegWrite(0xAC, 0x80200000);
  GxCpDecode::ApplyCpRegWrite(0xBC, 48);
  // element 2, 12 words
  EXPECT_TRUE(GxStream::ApplyIndexedXfArrayForPacket(0x20, (2u << 16) | (11u << 12)));
  // 144 = 2 * 48 bytes up to element 2, plus 12 words of 4 bytes.
  EXPECT_THAT(Calls(), ElementsAre("GXSetArray(21, 144, 48, false)"));
}

TEST_F(GxBridgeTest, IndexedXfLoadsOfTheFourOpcodesReadTheirOwnArrays) {
  for (uint32_t a = 21; a <= 24; ++a) g_hleGxState.arrays[a] = {0x80200000, 16};
  // The low three bits of the opcode do not matter: 0x31 picks array 23 and 0x3F array 24. A
  // packet of 0 is index 0 and one word, hence the size of 4.
  for (uint8_t opcode : {0x20, 0x28, 0x31, 0x3F}) GxStream::ApplyIndexedXfArrayForPacket(opcode, 0);
  EXPECT_THAT(Calls(), ElementsAre("GXSetArray(21, 4, 16, false)", "GXSetArray(22, 4, 16, false)",
                                   "GXSetArray(23, 4, 16, false)", "GXSetArray(24, 4, 16, false)"));
  EXPECT_FALSE(GxStream::ApplyIndexedXfArrayForPacket(0x40, 0));
}

TEST_F(GxBridgeTest, AnIndexedXfLoadPastMappedMemoryIsRefused) {
  // The base leaves 16 bytes of main RAM, while index 0xFFFF at stride 255 reaches almost 16 MiB
  // further.
  g_hleGxState.arrays[21] = {0x817FFFF0, 255};
  EXPECT_FALSE(GxStream::ApplyIndexedXfArrayForPacket(0x20, 0xFFFF0000));
  EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(GxBridgeTest, ThePipeAndAPlayedListPassOnOrDropAnIndexedXfLoadByOneRule) {
  // Element 2 of 12 words (bits 12-15 = 11) of the position-matrix array.
  const uint8_t load[5] = {0x20, 0x00, 0x02, 0xB0, 0x00};
  struct Case {
    const char* what;
    GxBridge::ArrayBinding array;
    std::vector<std::string> calls;  // empty: dropped
  };
  // The last case has 64 bytes left before the end of main RAM, but the load needs 144, as in the
  // bound case.
  const Case cases[] = {
      {"bound", {0x80310000, 48}, {"GXSetArray(21, 144, 48, false)", "GXCallDisplayList(200002B000)"}},
      {"no array", {0, 48}, {}},
      {"stride above 255", {0x80310000, 300}, {}},
      {"past mapped memory", {0x817FFFC0, 48}, {}},
  };
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"pipe", [&] { Burst({load, load + 5}); }},
      {"played list", [&] { GxBridge::InterpretDisplayList(load, 5); }},
  };
  for (const Case& c : cases) {
    for (const auto& [road, play] : roads) {
      GxRecorder::Log().clear();
      g_hleGxState.arrays[21] = c.array;
      // Starts valid, so that a bound load can be seen to clear it and a dropped one to leave it.
      GxBridge::g_appliedVtxState.arrays[21].valid = true;
      g_tesseraFrameHadWork = false;
      play();
      const bool passed = !c.calls.empty();
      EXPECT_EQ(Calls(), c.calls) << c.what << " via the " << road;
      EXPECT_EQ(g_tesseraFrameHadWork, passed) << c.what << " via the " << road;
      EXPECT_EQ(GxBridge::g_appliedVtxState.arrays[21].valid, !passed)
          << c.what << " via the " << road << ": a bound load leaves the list push to bind its range again";
    }
  }
}

// A repeated word may not be skipped just because it equals the last one loaded: the layout may
// have changed by another way in between. Three such ways are tried here: a descriptor call, a
// restored snapshot and a direct store.
TEST_F(GxBridgeTest, ALayoutLoadRepeatedAfterTheLayoutChangedAnotherWayIsAppliedAgain) {
  const uint32_t positionDirect = 1u << 9;
  GxCpDecode::ApplyCpRegWrite(0x50, positionDirect);
  GxCpDecode::ApplyCpRegWrite(0x50, positionDirect);
  ASSERT_EQ(g_hleGxState.vtxDesc[9], 1u);
  GX__SetVtxDesc_80033940(9, 0);
  ASSERT_EQ(g_hleGxState.vtxDesc[9], 0u);
  GxCpDecode::ApplyCpRegWrite(0x50, positionDirect);
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 1u) << "after a descriptor call";
  const GxBridge::VtxStateSnapshot before = GxBridge::VtxStateSnapshot::Take();
  GxCpDecode::ApplyCpRegWrite(0x50, 0);
  before.Restore();
  ASSERT_EQ(g_hleGxState.vtxDesc[9], 1u);
  g_hleGxState.vtxDesc[9] = 0;
  // A store straight into vtxDesc passes no setter, so it has to be announced with this call.
  g_hleGxState.LayoutChanged();
  GxCpDecode::ApplyCpRegWrite(0x50, positionDirect);
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 1u) << "after a restored snapshot and a marked change";
}
