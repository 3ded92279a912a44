// The game's descriptor, format, array and texture-coordinate calls over the bridge's vertex state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "memory/memory.h"

using testing::ElementsAre;
using testing::IsEmpty;

// Calls the game's vertex-state functions directly and looks for their effect in three places: the
// bridge's state in g_hleGxState, the recorder's log of what reached the layer, and guest memory.
// Setters and list setters fill the bridge's tables, and getters write those tables back out as
// guest lists. The last tests mix such calls with CP register writes, since both change the same
// descriptor while the bridge also has to know what the layer currently holds. Captured standard
// error shows which bad input was reported.
TEST_F(GxBridgeTest, AnIndexedNbtDescriptorLandsInTheNormalSlotAndReachesTheLayerAsDirect) {
  g_hleGxState.vtxDesc[25] = 1;
  GX__SetVtxDesc_80033940(25, 2);
  EXPECT_EQ(g_hleGxState.vtxDesc[10], 2u);
  EXPECT_EQ(g_hleGxState.vtxDesc[25], 0u);
  GX__SetVtxDesc_80033940(9, 3);
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 3u);
  GX__SetVtxDesc_80033940(0, 1);
  EXPECT_EQ(g_hleGxState.vtxDesc[0], 1u);
  GX__SetVtxDesc_80033940(26, 1);
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXSetVtxDesc(25, 1)", "GXSetVtxDesc(9, 1)"));
  EXPECT_TRUE(g_hleGxState.vtxStateKeyDirty);
}

// An entry is two words, attribute then type. Entries 0 to 20 carry their own number, entry 21
// carries attribute 25, and the terminator follows at 8 * 22 = 176.
TEST_F(GxBridgeTest, TheDescriptorListGetterWrites22EntriesAndTheTerminator) {
  constexpr uint32_t kList = 0x80300000;
  g_hleGxState.vtxDesc[10] = 2;
  g_hleGxState.vtxDesc[20] = 3;
  GX__GetVtxDescv_80034160(kList);
  EXPECT_EQ(Memory::Read32(kList + 8 * 10 + 4), 2u);
  EXPECT_EQ(Memory::Read32(kList + 8 * 20), 20u);
  EXPECT_EQ(Memory::Read32(kList + 8 * 20 + 4), 3u);
  EXPECT_EQ(Memory::Read32(kList + 8 * 21), 25u);
  // Attribute 25 has no type of its own here: it answers with the 2 stored in the normal slot, 10.
  EXPECT_EQ(Memory::Read32(kList + 8 * 21 + 4), 2u);
  EXPECT_EQ(Memory::Read32(kList + 8 * 22), 255u);
}

TEST_F(GxBridgeTest, AFormatListSetsEachEntryUntilTheTerminator) {
  constexpr uint32_t kList = 0x80300000;
  // An entry is four words: attribute, count, type, and a last word whose top byte is the
  // fraction. 0x0E000000 therefore stores 14 at byte 12.
  const uint32_t words[] = {9, 1, 3, 0x0E000000, 13, 1, 4, 0x05000000, 255};
  for (uint32_t i = 0; i < std::size(words); ++i) Memory::Write32(kList + 4 * i, words[i]);
  GX__SetVtxAttrFmtv_800343d0(1, kList);
  EXPECT_EQ(g_hleGxState.vtxAttrFmt[1][9], (GxBridge::VtxAttrFmt{1, 3, 14})) << "the fraction byte at offset 12";
  EXPECT_EQ(g_hleGxState.vtxAttrFmt[1][13], (GxBridge::VtxAttrFmt{1, 4, 5}));
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXSetVtxAttrFmt(1, 9, 1, 3, 14)", "GXSetVtxAttrFmt(1, 13, 1, 4, 5)"));
  GX__GetVtxAttrFmtv_80034880(1, 0x80301000);
  EXPECT_EQ(Memory::Read8(0x80301000 + 12), 14u);
  // Twelve entries of 16 bytes come before the terminator, which puts it at offset 192.
  EXPECT_EQ(Memory::Read32(0x80301000 + 16 * 12), 255u);
}

TEST_F(GxBridgeTest, ListsWithoutTheirTerminatorStopAfterThirtyTwoEntries) {
  constexpr uint32_t kList = 0x80300000;
  // 40 descriptor entries (position direct) and 40 format entries of attribute 9, none followed by 255.
  for (uint32_t i = 0; i < 40; ++i) {
    Memory::Write32(kList + 8 * i, 9);
    Memory::Write32(kList + 8 * i + 4, 1);
  }
  testing::internal::CaptureStderr();
  // Without a cap, a list that lacks its 255 would be walked on through whatever memory follows
  // it.
  GX__SetVtxDescv_80033bb0(kList);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[gx] GXSetVtxDescv: list at 0x80300000 has no end marker within 32 entries; ignoring the rest\n");
  constexpr uint32_t kFormats = 0x80310000;
  for (uint32_t i = 0; i < 40; ++i) {
    Memory::Write32(kFormats + 16 * i, 9);
    Memory::Write32(kFormats + 16 * i + 4, 1);
    Memory::Write32(kFormats + 16 * i + 8, 4);
    // Each entry gets its own index as fraction, so the stored format shows where reading stopped:
    // entry 31 leaves 31, and an uncapped walk would leave 39.
    Memory::Write32(kFormats + 16 * i + 12, i << 24);
  }
  testing::internal::CaptureStderr();
  GX__SetVtxAttrFmtv_800343d0(0, kFormats);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[gx] GXSetVtxAttrFmtv: list at 0x80310000 has no end marker within 32 entries; ignoring the rest\n");
  EXPECT_EQ(g_hleGxState.vtxAttrFmt[0][9], (GxBridge::VtxAttrFmt{1, 4, 31})) << "the last entry read is the 32nd";
}

TEST_F(GxBridgeTest, AFormatCallForFormat8ChangesAndCallsNothing) {
  // GX has eight vertex formats, 0 to 7, so 8 is the first number outside the table.
  GX__SetVtxAttrFmt_80034230(8, 9, 1, 4, 0);
  EXPECT_FALSE(g_hleGxState.vtxStateKeyDirty);
  EXPECT_THAT(GxRecorder::Log(), IsEmpty());
  GX__GetVtxAttrFmt_80034620(8, 9, 0x80300000, 0x80300004, 0x80300008);
  EXPECT_EQ(Memory::Read32(0x80300000), 1u);
  EXPECT_EQ(Memory::Read32(0x80300004), 4u);
}

TEST_F(GxBridgeTest, TheGamesArrayCallStaysInTheBridge) {
  // Attribute 25 shares the normal's array slot, so its base is looked for in arrays[10].
  GX__SetArray_80034900(25, 0x80200000, 6);
  GX__SetArray_80034788(9, 0x80210000, 12);
  EXPECT_EQ(g_hleGxState.arrays[10].base, 0x80200000u);
  EXPECT_EQ(g_hleGxState.arrays[9].stride, 12u);
  // The layer hears nothing of arrays, because the bridge looks up indexed elements itself.
  EXPECT_THAT(GxRecorder::Log(), IsEmpty());
}

TEST_F(GxBridgeTest, ATexCoordGeneratorWithAnInvalidSourceIsReportedAndStillSet) {
  testing::internal::CaptureStderr();
  GX__SetTexCoordGen2_80034950(0, 1, 21, 30, 1, 125);
  // The message ends in the guest's program counter, which the test doesn't fix, so just its start
  // is compared.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::StartsWith("[gx] GXSetTexCoordGen2 invalid src=21 dst=0 type=1 mtx=30 norm=1 post=125 PC=0x"));
  EXPECT_THAT(GxRecorder::Log(), ElementsAre("GXSetTexCoordGen2(0, 1, 21, 30, true, 125)"));
}

TEST_F(GxBridgeTest, ManualScaleAndBiasUpdateTheGuestRegisterImages) {
  // The functions find the register images through this guest pointer, so it must be in place
  // before they are called.
  Memory::Write32(0x806F6D40, 0x8070C510);
  // The S image of coordinate 2 sits at 0x108 + 4 * 2. Its top byte must survive, while the old
  // 0x4000 in the low half must be replaced.
  Memory::Write32(0x8070C510 + 0x108 + 8, 0x30000000 + 0x4000);
  // Starts non-zero so that the final check can tell a written zero from untouched memory.
  Memory::Write16(0x8070C510 + 2, 0xFFFF);
  GX__SetTexCoordScaleManually_80037A10(2, 1, 64, 32);
  GX__SetTexCoordBias_80037b00(2, 1, 0);
  // One bit per coordinate under manual scale: 1 << 2 = 4.
  EXPECT_EQ(Memory::Read32(0x8070C510 + 0x5E4), 4u);
  // Scales are stored less one: 64 gives 0x3F in the low half. The S bias sets bit 16 and 0x30 is
  // kept, which makes 0x3001003F. The T image below gets 32 - 1 = 0x1F and no bias bit.
  EXPECT_EQ(Memory::Read32(0x8070C510 + 0x108 + 8), 0x3001003Fu);
  EXPECT_EQ(Memory::Read32(0x8070C510 + 0x128 + 8), 0x0000001Fu);
  EXPECT_EQ(Memory::Read16(0x8070C510 + 2), 0u);
}

TEST_F(GxBridgeTest, ASphereDrawsItsStripsAndLeavesTheLayoutAsItWas) {
  // A descriptor and a format 3 entry are set up first, so that a sphere which failed to put them
  // back would show.
  GX__SetVtxDesc_80033940(9, 3);
  GX__SetVtxAttrFmt_80034230(3, 9, 0, 2, 5);
  g_hleGxState.vtxStateKeyDirty = false;
  GxRecorder::Log().clear();
  // Eight strips, each with two vertices at 16 + 1 steps around, the first step being repeated to
  // close the ring: 2 * 17 = 34 vertices.
  GX__DrawSphere_800393d0(8, 16);
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GXEnd()"), 8);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c == "GXBegin(0x98, 3, 34)"; }),
            8);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("GXPosition3f32(", 0) == 0; }),
            8 * 34);
  EXPECT_EQ(g_hleGxState.vtxDesc[9], 3u);
  EXPECT_EQ(g_hleGxState.vtxDesc[10], 0u);
  EXPECT_EQ(g_hleGxState.vtxAttrFmt[3][9], (GxBridge::VtxAttrFmt{0, 2, 5}));
}

TEST_F(GxBridgeTest, ASphereWithoutDivisionsOrWithMoreThanAMillionVerticesDrawsNothing) {
  GX__DrawSphere_800393d0(0, 16);
  GX__DrawSphere_800393d0(8, 0);
  // Billions of rings (a guest value the game once stood still on), and a million and a few vertices.
  testing::internal::CaptureStderr();
  GX__DrawSphere_800393d0(3222375566u, 11);
  // 32768 strips of 34 vertices make 1,114,112, just above the limit.
  GX__DrawSphere_800393d0(1u << 15, 16);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::vector<std::string> calls = Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GXEnd()"), 0);
  EXPECT_THAT(log, testing::HasSubstr("[gx] GXDrawSphere: refusing 3222375566 x 11 divisions"));
}

TEST_F(GxBridgeTest, APushAfterTheGamesOwnDescriptorCallSendsTheEntryTheLayerNoLongerHolds) {
  Cp(0x50, 1u << 13);  // colour 0 direct
  GxBridge::ApplyTesseraVtxDesc();
  // This call reaches the layer without going through ApplyTesseraVtxDesc, so what was last pushed
  // no longer describes the layer.
  GX__SetVtxDesc_80033940(11, 0);  // the layer now holds none for colour 0
  Cp(0x50, 1u << 13);  // the bridge's descriptor is back to what was pushed first
  GxRecorder::Log().clear();
  // Comparing only with the earlier push would find colour 0 unchanged at 1 and skip it, leaving
  // the layer without a colour.
  GxBridge::ApplyTesseraVtxDesc();
  EXPECT_THAT(GxRecorder::Log(), testing::Contains("GXSetVtxDesc(11, 1)"));
}

// The game's clear empties the layer's descriptor too: a descriptor the pipe sets back to what was pushed before
// the clear still reaches the layer before the next draw.
TEST_F(GxBridgeTest, APipeDrawAfterTheGamesClearSendsTheDescriptorAgain) {
  const auto drawOneTriangle = [] {
    W8(0x90);
    W16(3);
    for (uint32_t i = 0; i < 3 * 5; ++i) W8(i);  // position XYZ u8 and an RGB565 colour 0 a vertex
  };
  Cp(0x50, (1u << 9) | (1u << 13));  // position and colour 0 direct
  Cp(0x70, 0x1);
  drawOneTriangle();
  GX__ClearVtxDesc_800341f0();
  Cp(0x50, (1u << 9) | (1u << 13));
  drawOneTriangle();
  const std::vector<std::string>& log = GxRecorder::Log();
  // The search starts at the clear because the first draw logged the same descriptor call earlier
  // on.
  const auto clear = std::find(log.begin(), log.end(), "GXClearVtxDesc()");
  ASSERT_NE(clear, log.end());
  const auto draw =
      std::find_if(clear, log.end(), [](const std::string& c) { return c.rfind("submit_raw_draw(", 0) == 0; });
  ASSERT_NE(draw, log.end());
  // The call must come between the clear and the second draw; after the draw it would be too late.
  EXPECT_THAT(std::vector<std::string>(clear, draw), testing::Contains("GXSetVtxDesc(11, 1)"));
}
