// Transform overrides: the bridge's projection copy and the guest GX data block's register images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_transform_overrides.h"
#include "memory/memory.h"

namespace {
constexpr uint32_t kMatrix = 0x80300000;
constexpr uint32_t kOut = 0x80301000;

// Guest memory holds the bit pattern of a float, so both helpers reinterpret the bits; a numeric
// conversion would change the value.
float GuestFloat(uint32_t guestAddr) { return std::bit_cast<float>(Memory::Read32(guestAddr)); }
void PutFloat(uint32_t guestAddr, float value) { Memory::Write32(guestAddr, std::bit_cast<uint32_t>(value)); }

class GxTransformTest : public GxBridgeTest {
 public:
  // The block pointer is stored after the base set-up, so that the overrides find the block whose
  // words the tests read.
  void SetUp() override {
    GxBridgeTest::SetUp();
    Memory::Write32(GxData::kBlockPointer, GxData::kBlock);
  }
};
}  // namespace

TEST_F(GxTransformTest, AnOrthographicProjectionIsReadBackWithItsFourthColumn) {
  for (uint32_t i = 0; i < 16; ++i) PutFloat(kMatrix + 4 * i, static_cast<float>(i + 1));
  GX__SetProjection_800399e0(kMatrix, 1);
  GX__GetProjectionv_80039aa0(kOut);
  // The type comes first, then elements 0, 3, 5, 7, 10 and 11 of the row-major matrix. Element n
  // holds n + 1, so each value shows where it came from.
  const float expected[7] = {1, 1, 4, 6, 8, 11, 12};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(GuestFloat(kOut + 4 * i), expected[i]) << i;
}

TEST_F(GxTransformTest, APerspectiveVectorIsKeptAsGiven) {
  const float v[7] = {0, 2, 0.5f, 3, 0.25f, -1, -2};
  for (uint32_t i = 0; i < 7; ++i) PutFloat(kMatrix + 4 * i, v[i]);
  GX__SetProjectionv_80039A50(kMatrix);
  GX__GetProjectionv_80039aa0(kOut);
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(GuestFloat(kOut + 4 * i), v[i]) << i;
}

TEST_F(GxTransformTest, TheScissorWritesItsTwoRegisterImages) {
  // The high byte and bit 11, which lies between the two coordinate fields, are set beforehand to
  // show that they are kept.
  Memory::Write32(GxData::kBlock + 0x148, 0x51000800);
  Memory::Write32(GxData::kBlock + 0x14C, 0x52000000);
  GX__SetScissor_80039E30(0, 0, 640, 480);
  // Coordinates are offset by 342 and the far edges are inclusive: 480 + 342 - 1 is 821 and 640 +
  // 342 - 1 is 981.
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x148), 0x51000800u | 342u | (342u << 12));
  EXPECT_EQ(Memory::Read32(GxData::kBlock + 0x14C), 0x52000000u | 821u | (981u << 12));
}

TEST_F(GxTransformTest, TheDepthScaleAndOffsetReachTheBlockAndMarkItDirty) {
  GX__SetZScaleOffset_80039E00(0, 0);
  EXPECT_EQ(GuestFloat(GxData::kBlock + 0x55C), 0.0f);
  // A zero argument gives 1 here, so this word is not a plain copy.
  EXPECT_EQ(GuestFloat(GxData::kBlock + 0x560), 1.0f);
  EXPECT_EQ(Memory::Read32(GxData::kBlock + GxData::kDirtyState) & 0x10000000, 0x10000000u);
}

TEST_F(GxTransformTest, TheViewportIsWrittenBackAsSet) {
  GX__SetViewport_80039db0(1, 2, 640, 480, 0, 1);
  GX__GetViewportv_80039de0(kOut);
  EXPECT_EQ(GuestFloat(kOut + 8), 640.0f);
  EXPECT_EQ(GuestFloat(kOut + 20), 1.0f);
}

TEST_F(GxTransformTest, AnUnreadableMatrixSendsNothingAndKeepsTheProjection) {
  const float v[7] = {0, 2, 0.5f, 3, 0.25f, -1, -2};
  for (uint32_t i = 0; i < 7; ++i) PutFloat(kMatrix + 4 * i, v[i]);
  GX__SetProjectionv_80039A50(kMatrix);
  testing::internal::CaptureStderr();
  GX__SetProjection_800399e0(0x7FFFFF00, 1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("[gx] GX guest pointer: memory error at"));
  GX__GetProjectionv_80039aa0(kOut);
  // The third value still comes from the vector set before the failed call.
  EXPECT_EQ(GuestFloat(kOut + 8), 0.5f);
}
