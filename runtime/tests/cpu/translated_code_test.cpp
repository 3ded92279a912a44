// Inline forms of translated bodies: the MMIO test of computed stores, group windows, stfs, and the
// integer forms that must not fault.
#include "cpu/translated_code.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/gx_recorders.h"
#include "support/guest_memory_fixture.h"

namespace {
using TranslatedForms = GuestMemoryTest;

// The window runs from 0xCC000000 to 0xCDFFFFFF. A store to the pipe address must reach the
// recorder, and one to the window's last word must be treated as MMIO and rejected, not written as
// RAM.
TEST_F(TranslatedForms, ComputedStoresTestTheFirstByteAgainstTheMmioWindow) {
  GxFifo::RecordedWrites().clear();
  PpcStoreComputed<uint32_t>(0xCC008000, 0x61000001);
  ASSERT_EQ(GxFifo::RecordedWrites().size(), 1u);
  EXPECT_EQ(GxFifo::RecordedWrites()[0].value, 0x61000001u);
  EXPECT_THROW(PpcStoreComputed<uint32_t>(0xCDFFFFFC, 1), Memory::AccessViolation) << "last word of the window";
  PpcStoreComputed<uint16_t>(kData, 0xBEEF);
  EXPECT_EQ(PpcLoad<uint16_t>(kData), 0xBEEFu);
  PpcStoreDirect<uint32_t>(kStack - 4, 0x01020304);
  EXPECT_EQ(Memory::Read32(kStack - 4), 0x01020304u);
}

TEST_F(TranslatedForms, FloatStoresUseTheStoreSingleConversion) {
  // Exponent field 896 means 2^-127, below the smallest normal single. In units of 2^-149 that is
  // 2^22, hence 0x00400000.
  PpcStoreFloat32Computed(kData, FromBits(0x3800000000000000));  // exponent field 896: a single denormal
  EXPECT_EQ(Memory::Read32(kData), 0x00400000u);
  PpcStoreFloat32Computed(kData, FromBits(0x3690000000000000));  // exponent field 873: the normal formula
  EXPECT_EQ(Memory::Read32(kData), MemoryInline::SingleStoreBits(FromBits(0x3690000000000000)));
  PpcStoreFloat64Computed(kData + 8, 1.5);
  EXPECT_EQ(PpcLoadFloat64(kData + 8), 1.5);
  // Reads the upper word of the double 1.5, 0x3FF80000, which as a single is 1.9375.
  EXPECT_EQ(PpcLoadFloat32(kData + 8), 1.9375);
}

// A group is direct when its last byte passes too. 32 bytes from 0xFFFFFFE0 end exactly at the top
// of the address space, while four bytes further on they wrap. 64 bytes from 0xCBFFFFC0 end at
// 0xCBFFFFFF, just below the window, and 0xCE000000 is the first address above it.
TEST(GroupWindows, WrapAndMmioOverlapGoToTheFallback) {
  EXPECT_TRUE(PpcGroupLoadIsDirect(0xFFFFFFE0, 32));
  EXPECT_FALSE(PpcGroupLoadIsDirect(0xFFFFFFE4, 32));
  EXPECT_TRUE(PpcGroupStoreIsDirect(0xCBFFFFC0, 64));
  EXPECT_FALSE(PpcGroupStoreIsDirect(0xCBFFFFC4, 64)) << "last byte in the window";
  EXPECT_FALSE(PpcGroupStoreIsDirect(0xCDFFFFF0, 8));
  EXPECT_TRUE(PpcGroupStoreIsDirect(0xCE000000, 8));
}

TEST_F(TranslatedForms, WordGroupsMatchOnBothPaths) {
  const uint32_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  PpcStoreWordGroup(kStack - 32, values, 8);
  uint32_t back[8] = {};
  PpcLoadWordGroup(kStack - 32, back, 8);
  EXPECT_EQ(std::vector<uint32_t>(back, back + 8), std::vector<uint32_t>(values, values + 8));
  EXPECT_THROW(PpcLoadWordGroup(0xFFFFFFE4, back, 8), Memory::AccessViolation) << "a wrapping run: table form";
}

// These inputs would trap or be undefined in plain C++. Division by zero gives the dividend's sign
// in all bits, 0 for 5 and 0xFFFFFFFF for -7. Shift amounts use six bits: 32 to 63 clear the
// result, and 0x41 acts as 1.
TEST(InlineIntegerForms, NoHostFaults) {
  EXPECT_EQ(PpcDivw(0x80000000, 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(PpcDivw(5, 0), 0u);
  EXPECT_EQ(PpcDivw(0xFFFFFFF9, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PpcDivw(0xFFFFFFF9, 2), 0xFFFFFFFDu);
  EXPECT_EQ(PpcDivwu(7, 0), 0u);
  EXPECT_EQ(PpcSlw(1, 32), 0u);
  EXPECT_EQ(PpcSlw(1, 31), 0x80000000u);
  EXPECT_EQ(PpcSrw(0x80000000, 63), 0u);
  EXPECT_EQ(PpcSrw(0x80000000, 0x41), 0x40000000u) << "six bits of the amount";
}

// The bits of a field are LT 8, GT 4, EQ 2 and SO or unordered 1. Signed, 1 is greater than -1, so
// 4 plus the copied SO gives 5, placed in the second digit from the top.
TEST(CrForms, ComparesCopySo) {
  EXPECT_EQ(PpcSetCrField(0xFFFFFFFF, 1, PpcCompareSigned(1, 0xFFFFFFFF, kXerSo)), 0xF5FFFFFFu);
  EXPECT_EQ(PpcCompareUnsigned(1, 0xFFFFFFFF, 0), 8u);
  EXPECT_EQ(PpcCompareFloat(NAN, 0.0), 1u);
  EXPECT_EQ(PpcCompareFloat(-0.0, 0.0), 2u);
}

// The result is the low word of the pattern and the upper word is zero. Fractions are cut toward
// zero, out-of-range values stop at the nearest limit, and NaN gives 0x80000000.
TEST(Fctiwz, TruncatesAndSaturates) {
  EXPECT_EQ(ToBits(PpcFctiwz(-2.7)), 0xFFFFFFFEu);
  EXPECT_EQ(ToBits(PpcFctiwz(NAN)), 0x80000000u);
  EXPECT_EQ(ToBits(PpcFctiwz(3e9)), 0x7FFFFFFFu);
  EXPECT_EQ(ToBits(PpcFctiwz(-3e9)), 0x80000000u);
}
}  // namespace
