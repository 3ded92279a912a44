// Bit-exact tables of the guest's floating-point rules.
#include "cpu/ppc_float.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

#include "cpu/ppc_fpscr.h"
#include "support/guest_cpu_fixture.h"

namespace {
class FloatRules : public GuestCpuTest {
 protected:
  // Goes through the FPSCR move, because writing ctx_.fpscr directly would set the guest bit
  // without putting the host into NI mode. Bits count from the top, so bit 29 is mask 0x4.
  void EnterNi() { PPC_Mtfsb1(29); }
};

// Values are kept as bit patterns so that comparisons can tell -0.0 from 0.0 and match NaNs. The
// fraction has 52 bits, so 0x20000000, which is 2^29, stands for 2^-23.
constexpr uint64_t kOne = 0x3FF0000000000000;
constexpr uint64_t kOnePlus2m23 = 0x3FF0000020000000;  // the single just above 1.0
constexpr uint64_t kOnePlus2m24 = 0x3FF0000010000000;  // halfway between 1.0 and the next single
constexpr uint64_t kQuietNan = 0x7FF8000000000000;

// Both members are double bit patterns. The square root table at the end of the file uses this
// pair too.
struct CutCase {
  uint64_t in, out;
};

TEST(FloatCut, RoundsTheMultiplierOperandToTwentyFiveBits) {
  // For a normal number the 25 kept bits end at bit 28, and bit 27 is added back after the cut:
  // 0x08000000 + 0x08000000 gives 0x10000000. A denormal has no implicit leading one, so the
  // rounding bit k follows its highest set bit, at that position minus 25. With bit 51 leading, k
  // is 26, and 26 significant bits give k = 0.
  const CutCase cases[] = {
      {0x3FF0000008000000, 0x3FF0000010000000},  // rounding bit set: carries
      {0x3FF0000007FFFFFF, 0x3FF0000000000000},  // rounding bit clear: cut
      {0x3FF00000F8000000, 0x3FF0000100000000},  // carry through the kept bits
      {0xBFF0000018000000, 0xBFF0000020000000},
      {0x7FFFFFFFF8000000, 0x8000000000000000},  // NaN whose carry wraps into the sign: -0.0 as it comes
      {0x0000000000000001, 0x0000000000000001},  // denormal with few bits: unchanged
      {0x0000000001FFFFFF, 0x0000000001FFFFFF},  // 25 significant bits
      {0x0000000003FFFFFF, 0x0000000004000000},  // 26 significant bits: k = 0
      {0x0008000004000000, 0x0008000008000000},  // leading fraction bit set: k = 26
      {0x7FF0000000000000, 0x7FF0000000000000},
      {0x0000000000000000, 0x0000000000000000},
  };
  for (const CutCase& c : cases) {
    // Comparing doubles would accept 0.0 for the -0.0 row, so both sides are compared as integers.
    EXPECT_EQ(ToBits(PpcCutTo25Bits(FromBits(c.in))), c.out) << std::hex << c.in;
  }
}

TEST_F(FloatRules, FmulsCutsFrcThenRoundsOnce) {
  // The operand is 1 + 2^-25. The cut carries it to 1 + 2^-24, halfway between two singles, and
  // the even neighbour is 1.0.
  EXPECT_EQ(ToBits(PPC_Fmuls(1.0, FromBits(0x3FF0000008000000))), kOne) << "1 + 2^-24 is a tie, to even";
  // Here the cut turns 0x18000000 into 0x20000000, which is already a single, so the final
  // rounding has nothing left to do.
  EXPECT_EQ(ToBits(PPC_Fmuls(1.0, FromBits(0x3FF0000018000000))), kOnePlus2m23);
  // The inline form has to agree bit for bit with the called one.
  EXPECT_EQ(ToBits(PpcFmulsInline(1.0, FromBits(0x3FF0000018000000))), kOnePlus2m23);
  EXPECT_EQ(ToBits(PPC_Fmuls(FromBits(0x3FF0000018000000), 1.0)), kOnePlus2m23)
      << "frA is not cut: 1 + 1.5 x 2^-23 rounds up";
}

TEST_F(FloatRules, SingleRoundingFlushesOnlyUnderNi) {
  // These two results are denormal as singles but exactly representable, so outside NI mode they
  // must come back unchanged. They have to run before EnterNi, since the mode then stays on for
  // the rest of the test.
  EXPECT_EQ(PPC_Fadds(0x1p-126, -0x1p-127), 0x1p-127);
  EXPECT_EQ(PPC_Fmuls(0x1p-70, 0x1p-60), 0x1p-130);
  EnterNi();
  EXPECT_EQ(ToBits(PPC_Fadds(0x1p-126, -0x1p-127)), 0u);
  EXPECT_EQ(ToBits(PPC_Fsubs(-0x1p-126, -0x1p-127)), 0x8000000000000000u) << "the sign is kept";
  EXPECT_EQ(ToBits(PPC_Fmuls(0x1p-70, 0x1p-60)), 0u);
  // The flush limit is 2^-126 itself and applies strictly below it, so a result equal to the limit
  // survives.
  EXPECT_EQ(PPC_Fadds(0x1p-126, 0.0), 0x1p-126) << "the smallest normal single stays";
  // A NaN must not be taken for a tiny value and turned into zero.
  EXPECT_TRUE(std::isnan(PPC_Fadds(NAN, 0.0)));
}

TEST_F(FloatRules, SingleArithmeticRoundsToNearestEven) {
  EXPECT_EQ(ToBits(PPC_Fadds(1.0, 0x1p-24)), kOne);
  // The sum is halfway between 1 + 2^-23, whose last bit is odd, and 1 + 2^-22, which is even, so
  // this tie goes up where the one above goes down.
  EXPECT_EQ(PPC_Fadds(FromBits(kOnePlus2m23), 0x1p-24), 1.0 + 0x1p-22);
  EXPECT_EQ(PPC_Fdivs(1.0, 3.0), static_cast<double>(1.0f / 3.0f));
  // Singles just below 1.0 are 2^-24 apart, so 1 - 2^-25 is also a tie, and 1.0 is the even side.
  EXPECT_EQ(PPC_Fsubs(1.0, 0x1p-25), 1.0);
  ctx_.fpscr = 3;  // RN is not mirrored: single rounding stays to nearest
  // The sum lies slightly above the midpoint, so nearest gives 1 + 2^-22. Rounding downward, which
  // RN 3 asks for, would give 1 + 2^-23 and fail here.
  EXPECT_EQ(PPC_Fadds(1.0, 0x1p-23 + 0x1p-24 + 0x1p-30), 1.0 + 0x1p-22);
}

// Operands are stored in the order the forms take them: a, c, b, for a x c plus or minus b. The
// addend comes last, both in the rows and in the call.
struct FusedCase {
  const char* name;
  double (*form)(double, double, double);
  uint64_t a, c, b;
  uint64_t result;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of its raw bytes.
void PrintTo(const FusedCase& c, std::ostream* os) { *os << c.name; }

// In the tie rows the product is 1 + 2^-24, exactly halfway between two singles, and the 2^-80
// addend is too small to survive in a double. Its sign still decides the result: just above
// halfway gives 1 + 2^-23, just below gives 1.0. In the fused double rows (1 + 2^-52)^2 - (1 +
// 2^-51) leaves 2^-104, where a separately rounded product would leave 0. The negating forms skip
// the sign change when the result is a NaN.
const FusedCase kFusedCases[] = {
    {"fmadds tie up", PPC_Fmadds, kOne, kOnePlus2m24, 0x3AF0000000000000 /* 2^-80 */, kOnePlus2m23},
    {"fmadds tie down", PPC_Fmadds, kOne, kOnePlus2m24, 0xBAF0000000000000, kOne},
    {"fmadds negative tie", PPC_Fmadds, 0xBFF0000000000000, kOnePlus2m24, 0xBAF0000000000000, 0xBFF0000020000000},
    {"fmadds no tie", PPC_Fmadds, 0x4000000000000000, 0x4008000000000000, kOne, 0x401C000000000000},
    {"fmadds cuts frC", PPC_Fmadds, kOne, 0x3FF0000008000000, 0x3AF0000000000000, kOnePlus2m23},
    {"fmsubs tie up", PPC_Fmsubs, kOne, kOnePlus2m24, 0xBAF0000000000000, kOnePlus2m23},
    {"fmsubs", PPC_Fmsubs, 0x4000000000000000, 0x4008000000000000, kOne, 0x4014000000000000},
    {"fnmsubs tie", PPC_Fnmsubs, kOne, kOnePlus2m24, 0xBAF0000000000000, 0xBFF0000020000000},
    {"fnmsubs NaN keeps sign", PPC_Fnmsubs, kQuietNan, kOne, kOne, kQuietNan},
    {"fmadd not cut", PPC_Fmadd, kOne, 0x3FF0000000000001, 0, 0x3FF0000000000001},
    {"fmadd fused", PPC_Fmadd, 0x3FF0000000000001, 0x3FF0000000000001, 0xBFF0000000000002, 0x3970000000000000},
    {"fmsub fused", PPC_Fmsub, 0x3FF0000000000001, 0x3FF0000000000001, 0x3FF0000000000002, 0x3970000000000000},
    {"fnmadd", PPC_Fnmadd, kOne, kOne, kOne, 0xC000000000000000},
    {"fnmadd NaN keeps sign", PPC_Fnmadd, kQuietNan, kOne, kOne, kQuietNan},
    {"fnmsub", PPC_Fnmsub, kOne, kOne, 0x4000000000000000, kOne},
    {"fnmsub NaN keeps sign", PPC_Fnmsub, 0xFFF8000000000000, kOne, kOne, 0xFFF8000000000000},
};

class FusedForms : public FloatRules, public testing::WithParamInterface<FusedCase> {};

TEST_P(FusedForms, BitExact) {
  const FusedCase& c = GetParam();
  // The form is called a second time for the message, so that a failure also shows the actual bits
  // in hex.
  EXPECT_EQ(ToBits(c.form(FromBits(c.a), FromBits(c.c), FromBits(c.b))), c.result) << std::hex
                                                                                   << ToBits(c.form(
                                                                                          FromBits(c.a), FromBits(c.c),
                                                                                          FromBits(c.b)));
}

INSTANTIATE_TEST_SUITE_P(Table, FusedForms, testing::ValuesIn(kFusedCases),
                         [](const testing::TestParamInfo<FusedCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "fmadds tie up" becomes fmadds_tie_up. Names must
                           // still differ after the replacement.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // The cast matters because std::isalnum is undefined for negative
                             // values, which a plain char can hold.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST_F(FloatRules, TheTieCorrectionIsWhatMovesTheResult) {
  // The double fma drops the 2^-80 and returns exactly 1 + 2^-24, which then rounds to even. This
  // shows that the tie rows above would fail without a correction step between the fma and the
  // single rounding.
  const double uncorrected = PpcRoundToSingle(std::fma(1.0, FromBits(kOnePlus2m24), 0x1p-80));
  EXPECT_EQ(uncorrected, 1.0);
  EXPECT_EQ(ToBits(PPC_Fmadds(1.0, FromBits(kOnePlus2m24), 0x1p-80)), kOnePlus2m23);
}

// The expected pattern is the whole 64-bit register: the converted integer sits in the low word
// and the high word is zero, so -2 is 0xFFFFFFFE and is not sign-extended.
struct FctiwCase {
  uint32_t rn;
  double x;
  uint64_t pattern;
};

TEST_F(FloatRules, FctiwRoundsByFpscrRnAndSaturates) {
  // RN 0 rounds to nearest even (2.5 gives 2, 3.5 gives 4), 1 toward zero, 2 up and 3 down. Values
  // out of range stop at the nearest limit, and a NaN gives 0x80000000.
  const FctiwCase cases[] = {
      {0, 2.5, 2},          {0, 3.5, 4},           {0, -2.5, 0xFFFFFFFE}, {0, 2.4, 2},          {0, 2.6, 3},
      {0, -0.5, 0},         {0, 1e10, 0x7FFFFFFF}, {0, -1e10, 0x80000000}, {0, NAN, 0x80000000}, {0, INFINITY, 0x7FFFFFFF},
      {0, -INFINITY, 0x80000000}, {0, 2147483646.5, 0x7FFFFFFE}, {0, 2147483647.0, 0x7FFFFFFF},
      {0, -2147483648.0, 0x80000000}, {1, 2.7, 2}, {1, -2.7, 0xFFFFFFFE}, {2, 2.1, 3}, {2, -2.1, 0xFFFFFFFE},
      {3, 2.9, 2},          {3, -2.1, 0xFFFFFFFD},
  };
  for (const FctiwCase& c : cases) {
    // The high bits are filled to show that they do not affect the rounding choice. NI, mask 0x4,
    // stays clear.
    ctx_.fpscr = c.rn | 0xFFFFFF00;
    EXPECT_EQ(ToBits(PPC_Fctiw(c.x)), c.pattern) << "RN " << c.rn << " x " << c.x;
  }
}

// There is no fixture here, so no context is installed. Without one there is no RN to read, and
// the call must end the process rather than pick a mode.
TEST(FctiwWithoutContextDeathTest, IsFatal) { EXPECT_DEATH(PPC_Fctiw(1.0), "CurrentCpuContext is NULL"); }

struct EstimateCase {
  uint64_t in, out;
};

TEST(Frsqrte, TableAndSpecialCases) {
  // Multiplying the input by 4 halves the estimate and leaves its fraction alone, so 0.25, 1.0 and
  // 4.0 share 0xFFE8 and even the smallest denormal, 2^-1074, does. An odd exponent such as that
  // of 2.0 uses other entries. Zeros give an infinity of their own sign, negative numbers give the
  // default NaN, and a NaN input keeps its sign and payload.
  const EstimateCase cases[] = {
      {0x3FF0000000000000, 0x3FEFFE8000000000},  // 1.0
      {0x4010000000000000, 0x3FDFFE8000000000},  // 4.0
      {0x4000000000000000, 0x3FE69FA000000000},  // 2.0
      {0x4008000000000000, 0x3FE2794000000000},  // 3.0: entry 8
      {0x3FF0002000000000, 0x3FEFFE6170000000},  // 1 + 2^-15: the slope once
      {0x3FD0000000000000, 0x3FFFFE8000000000},  // 0.25
      {0x0000000000000001, 0x617FFE8000000000},  // smallest denormal
      {0x0000000000000000, 0x7FF0000000000000},
      {0x8000000000000000, 0xFFF0000000000000},
      {0x7FF0000000000000, 0x0000000000000000},
      {0xFFF0000000000000, 0x7FF8000000000000},
      {0xBFF0000000000000, 0x7FF8000000000000},
      {0x8000000000000001, 0x7FF8000000000000},
      {0x7FF0000000000001, 0x7FF8000000000001},  // signalling NaN quieted
      {0xFFF4000000000000, 0xFFFC000000000000},
  };
  for (const EstimateCase& c : cases) {
    EXPECT_EQ(ToBits(PPC_Frsqrte(FromBits(c.in))), c.out) << std::hex << c.in;
  }
}

TEST(Fres, TableAndSpecialCases) {
  // The sign carries through, including for both zeros and both infinities. A nonzero input too
  // small for its reciprocal to fit in a single gives the largest finite single,
  // 0x47EFFFFFE0000000, not infinity. The two large powers of two give a signed zero.
  const EstimateCase cases[] = {
      {0x3FF0000000000000, 0x3FEFFF0000000000},  // 1.0
      {0x4008000000000000, 0x3FD5550000000000},  // 3.0
      {0xC010000000000000, 0xBFCFFF0000000000},  // -4.0
      {0x3FF8004000000000, 0x3FE554C840000000},  // 1.5 + 2^-14: the decrement with t = 2
      {0x37D0000000000000, 0x47EFFFFFE0000000},  // 2^-130, a single denormal below 2^-128
      {0xB7D0000000000000, 0xC7EFFFFFE0000000},
      {0x47E0000000000000, 0x0000000000000000},  // 2^127
      {0xC7D0000000000000, 0x8000000000000000},  // -2^126
      {0x0000000000000000, 0x7FF0000000000000},
      {0x8000000000000000, 0xFFF0000000000000},
      {0x7FF0000000000000, 0x0000000000000000},
      {0xFFF0000000000000, 0x8000000000000000},
      {0x7FF0000000000001, 0x7FF8000000000001},
  };
  for (const EstimateCase& c : cases) {
    EXPECT_EQ(ToBits(PpcFresEstimateInline(FromBits(c.in))), c.out) << std::hex << c.in;
  }
}

TEST_F(FloatRules, FcmpSetsExactlyOneCode) {
  struct CmpCase {
    double a, b;
    uint32_t code;
  };
  // The codes are 8 for less, 4 for greater, 2 for equal and 1 for unordered. -0.0 equals 0.0, and
  // a NaN on either side is unordered.
  const CmpCase cases[] = {{1.0, 2.0, 8}, {2.0, 1.0, 4}, {-0.0, 0.0, 2}, {NAN, 1.0, 1}, {1.0, NAN, 1},
                           {-INFINITY, INFINITY, 8}};
  for (const CmpCase& c : cases) {
    // Starting from all ones shows that the old code is cleared and not just ORed over.
    ctx_.cr = 0xFFFFFFFF;
    ctx_.fpscr = 0;
    // The field number wraps modulo 8, so 11 means field 3, which is bits 0x000F0000 of CR.
    PPC_Fcmp(8 + 3, c.a, c.b);
    EXPECT_EQ(ctx_.cr, 0xFFF0FFFFu | (c.code << 16)) << c.a << " " << c.b;
    EXPECT_EQ(ctx_.fpscr, 0u);
  }
}

TEST(FcmpWithoutContext, LeavesThePersistentContextAlone) {
  // With a context installed the rest would prove nothing, so this check is fatal.
  ASSERT_EQ(CurrentCpuContextOrNull(), nullptr);
  CpuContext* persistent = GetPersistentCpuContext();
  // The persistent context outlives this test, so its CR is put back at the end.
  const uint32_t savedCr = persistent->cr;
  persistent->cr = 0x12345678;
  // If the compare fell back to the persistent context, field 0 would turn from 1 into 8.
  PPC_Fcmp(0, 1.0, 2.0);
  EXPECT_EQ(persistent->cr, 0x12345678u);
  persistent->cr = savedCr;
}

TEST(Fsqrt, KnownRoots) {
  const CutCase cases[] = {
      {0x4000000000000000, 0x3FF6A09E667F3BCD},  // 2.0: the correctly rounded root of two
      {0x3FD0000000000000, 0x3FE0000000000000},  // 0.25 -> 0.5
      {0x0000000000000001, 0x1E60000000000000},  // 2^-1074 -> 2^-537, no flush outside NI mode
      {0x8000000000000000, 0x8000000000000000},  // -0.0 keeps its sign
      {0x7FF0000000000000, 0x7FF0000000000000},
  };
  for (const CutCase& c : cases) EXPECT_EQ(ToBits(PPC_Fsqrt(FromBits(c.in))), c.out) << std::hex << c.in;
  // The sign and payload of this NaN are left open, unlike in the tables above.
  EXPECT_TRUE(std::isnan(PPC_Fsqrt(-1.0)));
}
}  // namespace
