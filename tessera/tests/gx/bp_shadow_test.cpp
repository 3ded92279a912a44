#include "tessera/gx/bp_shadow.h"

#include <gtest/gtest.h>

namespace tessera::gx::fifo {
namespace {
TEST(BpShadow, RepeatedWordsAreDroppedAndTheFirstGenModeApplies) {
  BpRegisters registers = initial_bp_registers();
  EXPECT_EQ(store_bp_word(registers, 0x00000000), 0u);  // register 0 with value 0 still applies once
  EXPECT_EQ(store_bp_word(registers, 0x00000000), std::nullopt);
  EXPECT_EQ(store_bp_word(registers, 0x20123456), 0x123456u);
  EXPECT_EQ(registers[0x20], 0x20123456u);
  EXPECT_EQ(store_bp_word(registers, 0x20123456), std::nullopt);
  // A zero value for a register never written before differs from the zero shadow by its number.
  EXPECT_EQ(store_bp_word(registers, 0x51000000), 0u);
}

TEST(BpShadow, WriteMaskKeepsUnmaskedBitsForOneLoadOnly) {
  BpRegisters registers = initial_bp_registers();
  store_bp_word(registers, 0x41ABCDEF);
  EXPECT_EQ(store_bp_word(registers, 0xFE00FF00), std::nullopt);
  EXPECT_EQ(registers[kBpMaskRegister], 0x00FF00u);
  EXPECT_EQ(store_bp_word(registers, 0x41123456), 0xAB34EFu);
  EXPECT_EQ(registers[0x41], 0x41AB34EFu);
  EXPECT_EQ(registers[kBpMaskRegister], kBpFullMask);
  // The mask is spent: the next load writes every bit.
  EXPECT_EQ(store_bp_word(registers, 0x41123456), 0x123456u);
}

TEST(BpShadow, MaskedLoadThatChangesNothingIsDroppedAndSpendsTheMask) {
  BpRegisters registers = initial_bp_registers();
  store_bp_word(registers, 0x42000100);
  store_bp_word(registers, 0xFE0000FF);
  EXPECT_EQ(store_bp_word(registers, 0x42FFFF00), std::nullopt);  // only the low byte counts, and it is equal
  EXPECT_EQ(registers[kBpMaskRegister], kBpFullMask);
  EXPECT_EQ(store_bp_word(registers, 0x42FFFF00), 0xFFFF00u);
}
}  // namespace
}  // namespace tessera::gx::fifo
