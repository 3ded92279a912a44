// Paired-single arithmetic on the two halves of an FPR pattern.
#include "cpu/ppc_paired.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cpu/ppc_fpscr.h"
#include "support/guest_cpu_fixture.h"

namespace {
using PairedSingles = GuestCpuTest;

// Elements are compared as bits, so that NaN payloads and the sign of zero count.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
uint32_t Ps0Bits(double pair) { return static_cast<uint32_t>(ToBits(pair) >> 32); }
uint32_t Ps1Bits(double pair) { return static_cast<uint32_t>(ToBits(pair)); }

TEST(PairedLayout, Ps0IsTheHighWordAndLaneOne) {
  const double pair = PsPack(1.0f, 2.0f);
  EXPECT_EQ(ToBits(pair), 0x3F80000040000000u);
  // _mm_store_ps requires a 16-byte aligned address.
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, PsToVector(pair));
  // The low word of the pattern lands in lane 0, so the vector order is the reverse of the ps0,
  // ps1 order used by PsPack.
  EXPECT_EQ(lanes[0], 2.0f);
  EXPECT_EQ(lanes[1], 1.0f);
}

TEST(PairedArithmetic, ElementWise) {
  // These values give results that are exact in single precision, so no rounding is involved in
  // the bit comparisons.
  const double a = PsPack(1.5f, -2.0f), b = PsPack(0.25f, 8.0f);
  EXPECT_EQ(ToBits(PPC_PsAdd(a, b)), ToBits(PsPack(1.75f, 6.0f)));
  EXPECT_EQ(ToBits(PPC_PsSub(a, b)), ToBits(PsPack(1.25f, -10.0f)));
  EXPECT_EQ(ToBits(PPC_PsMul(a, b)), ToBits(PsPack(0.375f, -16.0f)));
  EXPECT_EQ(ToBits(PPC_PsDiv(a, b)), ToBits(PsPack(6.0f, -0.25f)));
  // The digit in the name picks which half of the second operand multiplies both elements: 0.25
  // here, giving 0.375 and -0.5, and 8 in the next line.
  EXPECT_EQ(ToBits(PPC_PsMuls0(a, b)), ToBits(PsPack(0.375f, -0.5f)));
  EXPECT_EQ(ToBits(PPC_PsMuls1(a, b)), ToBits(PsPack(12.0f, -16.0f)));
  EXPECT_EQ(ToBits(PPC_PsMr(a)), ToBits(a));
}

TEST(PairedArithmetic, MultiplyAddIsFusedInSingle) {
  // (1 + 2^-12)^2 - (1 + 2^-11) is 2^-24 exactly; an unfused single product would round it away.
  const float x = 1.0f + 0x1p-12f, y = -(1.0f + 0x1p-11f);
  // Arguments go a, c, b, with the addend last. The second element is a plain check: 2 x 3 + 1 =
  // 7, and 5 for the subtracting forms.
  const double a = PsPack(x, 2.0f), c = PsPack(x, 3.0f), b = PsPack(y, 1.0f);
  EXPECT_EQ(ToBits(PPC_PsMadd(a, c, b)), ToBits(PsPack(0x1p-24f, 7.0f)));
  EXPECT_EQ(ToBits(PPC_PsMsub(a, c, PsPack(-y, 1.0f))), ToBits(PsPack(0x1p-24f, 5.0f)));
  EXPECT_EQ(ToBits(PPC_PsNmadd(a, c, b)), ToBits(PsPack(-0x1p-24f, -7.0f)));
  EXPECT_EQ(ToBits(PPC_PsNmsub(a, c, PsPack(-y, 1.0f))), ToBits(PsPack(-0x1p-24f, -5.0f)));
  // Both elements of the first operand are multiplied by 3 here, giving 2 x 3 + 1 and 4 x 3 + 1.
  // The form below uses 5 instead.
  EXPECT_EQ(ToBits(PPC_PsMadds0(PsPack(2.0f, 4.0f), PsPack(3.0f, 5.0f), PsPack(1.0f, 1.0f))),
            ToBits(PsPack(7.0f, 13.0f)));
  EXPECT_EQ(ToBits(PPC_PsMadds1(PsPack(2.0f, 4.0f), PsPack(3.0f, 5.0f), PsPack(1.0f, 1.0f))),
            ToBits(PsPack(11.0f, 21.0f)));
}

TEST(PairedArithmetic, NegatingFormsLeaveNanElements) {
  const float nan = std::bit_cast<float>(0x7FC00000u);
  // The negation is decided for each element separately: the NaN keeps its positive sign while its
  // neighbour, 1 x 1 + 1, becomes -2.
  const double r = PPC_PsNmadd(PsPack(nan, 1.0f), PsPack(1.0f, 1.0f), PsPack(1.0f, 1.0f));
  EXPECT_EQ(Ps0Bits(r), 0x7FC00000u);
  EXPECT_EQ(Ps1Bits(r), Bits(-2.0f));
}

TEST(PairedArithmetic, SignOperationsActOnNansToo) {
  const double a = PsPackBits(0x7FC00001u, 0xBF800000u);  // (NaN, -1)
  // Unlike the negating multiply-adds, these change just the sign bit, whatever the rest of the
  // element holds, and the NaN payload stays.
  EXPECT_EQ(ToBits(PPC_PsNeg(a)), 0xFFC000013F800000u);
  EXPECT_EQ(ToBits(PPC_PsAbs(a)), 0x7FC000013F800000u);
  EXPECT_EQ(ToBits(PPC_PsNabs(a)), 0xFFC00001BF800000u);
}

TEST(PairedArithmetic, SelectTreatsMinusZeroAsNonNegativeAndNanAsNegative) {
  const double x = PsPack(1.0f, 2.0f), y = PsPack(3.0f, 4.0f);
  const double t = PsPackBits(0x80000000u, 0x7FC00000u);  // (-0.0, NaN)
  // The middle argument is the one tested. An element that is at least zero takes x and otherwise
  // y, and -0.0 passes that comparison while a NaN fails it.
  EXPECT_EQ(ToBits(PPC_PsSel(x, t, y)), ToBits(PsPack(1.0f, 4.0f)));
  EXPECT_EQ(ToBits(PPC_PsSel(x, PsPack(-1.0f, 0.0f), y)), ToBits(PsPack(3.0f, 2.0f)));
}

TEST(PairedArithmetic, Merges) {
  const double a = PsPackBits(0xA0, 0xA1), b = PsPackBits(0xB0, 0xB1);
  // The first digit selects the half taken from a for the high word, the second the half taken
  // from b for the low word.
  EXPECT_EQ(ToBits(PPC_PsMerge00(a, b)), 0x000000A0000000B0u);
  EXPECT_EQ(ToBits(PPC_PsMerge01(a, b)), 0x000000A0000000B1u);
  EXPECT_EQ(ToBits(PPC_PsMerge10(a, b)), 0x000000A1000000B0u);
  EXPECT_EQ(ToBits(PPC_PsMerge11(a, b)), 0x000000A1000000B1u);
}

TEST_F(PairedSingles, SumsRoundTheCrossSumAndPassTheOtherElement) {
  const double c = PsPack(5.0f, 6.0f);
  // The sum is ps0 of the first operand plus ps1 of the second, 1.5 + 2.25. The 9.0 elements must
  // not take part. The Sum0 form puts the sum in ps0 and takes ps1 from c, and the Sum1 form does
  // the reverse.
  EXPECT_EQ(ToBits(PPC_PsSum0(PsPack(1.5f, 9.0f), PsPack(9.0f, 2.25f), c)), ToBits(PsPack(3.75f, 6.0f)));
  EXPECT_EQ(ToBits(PPC_PsSum1Inline(PsPack(1.5f, 9.0f), PsPack(9.0f, 2.25f), c)), ToBits(PsPack(5.0f, 3.75f)));
  EXPECT_EQ(ToBits(PPC_PsSum0Inline(PsPack(1.0f, 0), PsPack(0, 0x1p-24f), c)), ToBits(PsPack(1.0f, 6.0f)))
      << "the double sum 1 + 2^-24 rounds to even";
}

TEST_F(PairedSingles, SumsUnderNiFlushTinyResultsAndDenormalPassThroughs) {
  const uint32_t denormal = 0x80000123u;  // -denormal
  const double c = PsPackBits(denormal, denormal);
  // This has to come before NI is switched on, since the same element is flushed afterwards.
  EXPECT_EQ(Ps1Bits(PPC_PsSum0(PsPack(1.0f, 0), PsPack(0, 0), c)), denormal) << "outside NI it passes unchanged";
  PPC_Mtfsb1(29);
  const double a = PsPackBits(0x00200000u, 0);  // 2^-127, a single denormal
  const double r0 = PPC_PsSum0(a, PsPack(0.0f, 0.0f), c);
  // The computed sum flushes to +0.0, while the element passed from c keeps its negative sign as
  // -0.0.
  EXPECT_EQ(Ps0Bits(r0), 0u);
  EXPECT_EQ(Ps1Bits(r0), 0x80000000u) << "a zero of the passed element's sign";
  const double r1 = PPC_PsSum1(a, PsPack(0.0f, 0.0f), c);
  EXPECT_EQ(Ps0Bits(r1), 0x80000000u);
  EXPECT_EQ(Ps1Bits(r1), 0u);
}

TEST(PairedArithmetic, RsqrteUsesTheScalarTable) {
  const double r = PPC_PsRsqrte(PsPack(1.0f, 4.0f));
  // The double estimates are the ones the scalar test expects for 1.0 and 4.0, rounded to single
  // for each element.
  EXPECT_EQ(Ps0Bits(r), Bits(static_cast<float>(FromBits(0x3FEFFE8000000000))));
  EXPECT_EQ(Ps1Bits(r), Bits(static_cast<float>(FromBits(0x3FDFFE8000000000))));
  EXPECT_EQ(Ps0Bits(PPC_PsRsqrte(PsPack(-0.0f, 0))), Bits(-INFINITY));
}

TEST_F(PairedSingles, ComparesSetOneCrField) {
  const double a = PsPack(1.0f, std::bit_cast<float>(0x7FC00000u)), b = PsPack(2.0f, 2.0f);
  ctx_.cr = 0;
  PPC_PsCmpo0(1, a, b);
  // Code 8 (less) for 1 against 2 goes into field 1. The trailing 0 or 1 in the name selects the
  // half compared.
  EXPECT_EQ(ctx_.cr, 0x08000000u);
  PPC_PsCmpu1(7, a, b);
  // The second elements include a NaN, so field 7 gets 1 for unordered and field 1 stays as it
  // was.
  EXPECT_EQ(ctx_.cr, 0x08000001u);
  PPC_PsCmpu0(1, b, a);
  // With the operands swapped, 4 replaces the 8 in field 1 rather than being added to it.
  EXPECT_EQ(ctx_.cr, 0x04000001u);
  PPC_PsCmpo1(0, b, b);
  EXPECT_EQ(ctx_.cr, 0x24000001u);
}

TEST(PairedConversions, ScalarToPairAndBack) {
  // 2^-30 is below single precision, so the scalar rounds to 1.0 before it is copied into both
  // halves.
  EXPECT_EQ(ToBits(PPC_PsFromScalar(1.0 + 0x1p-30)), ToBits(PsPack(1.0f, 1.0f)));
  // ps0 alone is returned, widened without change, so the result is the double value of 0.1f and
  // not 0.1.
  EXPECT_EQ(PPC_PsToScalar(PsPack(0.1f, 7.0f)), static_cast<double>(0.1f));
}
}  // namespace
