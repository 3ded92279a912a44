/*
 * Pins the values a newly constructed GXState holds before any command is decoded, together with
 * the epoch counter that tells one state from another.
 */
#include "tessera/gx/gx_state.h"

#include <gtest/gtest.h>

namespace tessera::gx {
namespace {
TEST(GxStateTest, TextureMapsStartUnloaded) {
  const GXState state;
  for (const GXTexObj_& map : state.texMaps) {
    EXPECT_EQ(map.image0, 0xFFFFFFFFu);
    EXPECT_EQ(map.format, 0xFFFFFFFFu);
    EXPECT_EQ(map.width, 0u);
    EXPECT_EQ(map.id, 0u);
  }
}

TEST(GxStateTest, TexGensReadTheirOwnCoordinateThroughIdentity) {
  const GXState state;
  for (uint32_t k = 0; k < kTexCoordCount; ++k) {
    EXPECT_EQ(state.texGens[k].type, 1u);
    // Sources from 4 up are the vertex's texture coordinates, so generator k reads coordinate k.
    EXPECT_EQ(state.texGens[k].src, 4 + k);
    EXPECT_EQ(state.texGens[k].mtx, 60u);
    EXPECT_EQ(state.texGens[k].postMtx, 125u);
  }
}

TEST(GxStateTest, BpShadowMakesTheFirstRegisterZeroLoadDiffer) {
  GXState state;
  EXPECT_EQ(state.bpRegisters[0], 0xFF000000u);
  EXPECT_EQ(state.bpRegisters[kBpMaskRegister], 0xFFFFFFu);
  // A word for register 0 has a zero top byte, so the 0xFF there can never match and even a zero
  // value counts as a change.
  EXPECT_EQ(fifo::store_bp_word(state.bpRegisters, 0x00000000), std::optional<uint32_t>(0));
}

TEST(GxStateTest, EveryStateTakesAFreshEpoch) {
  const GXState first;
  const GXState second;
  EXPECT_GT(second.stateEpoch, first.stateEpoch);
  // The counter is shared: building another state in between would break this equality.
  EXPECT_EQ(next_gx_state_epoch(), second.stateEpoch + 1);
}

TEST(GxStateTest, ArraysDefaultToLittleEndianAndUnplaced) {
  const GXState state;
  for (const ArrayState& array : state.arrays) {
    EXPECT_TRUE(array.littleEndian);
    EXPECT_EQ(array.storageRange.size, 0u);
  }
}
}  // namespace
}  // namespace tessera::gx
