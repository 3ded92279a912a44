// Carry and overflow forms, traps and CR logic against worked tables.
#include "cpu/ppc_integer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cctype>
#include <stdexcept>
#include <string>

#include "support/guest_cpu_fixture.h"

namespace {
using IntegerForms = GuestCpuTest;

using Binary = uint32_t (*)(uint32_t, uint32_t);
// Gives a one-operand form the two-operand signature, so that both kinds fit one table. The b
// column has no effect in those rows.
template <uint32_t (*F)(uint32_t)>
uint32_t IgnoreB(uint32_t a, uint32_t) {
  return F(a);
}

// xerIn is the state before the call and xerOut the state expected after it. A form may read CA
// from xerIn as well as change it.
struct OverflowCase {
  const char* name;
  Binary form;
  uint32_t a, b, xerIn;
  uint32_t result, xerOut;
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t SO = kXerSo, OV = kXerOv, CA = kXerCa;

// OV is rewritten by each call, while SO, once set, stays set. Forms that do not produce a carry
// leave CA as it was. The subtract forms compute b - a, so (3, 10) gives 7, and CA set means there
// was no borrow. A signed division by zero yields the dividend's sign spread over the word: 5
// gives 0, -5 gives 0xFFFFFFFF. The smallest negative number divided by -1 gives 0xFFFFFFFF too.
const OverflowCase kOverflowCases[] = {
    {"addo", PPC_Addo, 0x7FFFFFFF, 1, 0, 0x80000000, OV | SO},
    {"addo keeps CA", PPC_Addo, 1, 2, CA | OV, 3, CA},
    {"addo clears OV only", PPC_Addo, 1, 2, SO | OV, 3, SO},
    {"addco carry", PPC_Addco, 0xFFFFFFFF, 1, 0, 0, CA},
    {"addco both", PPC_Addco, 0x80000000, 0x80000000, 0, 0, CA | OV | SO},
    {"addeo", PPC_Addeo, 0x7FFFFFFF, 0, CA, 0x80000000, OV | SO},
    {"addeo carry", PPC_Addeo, 0xFFFFFFFF, 0, CA, 0, CA},
    {"addmeo", IgnoreB<PPC_Addmeo>, 0x80000000, 0, 0, 0x7FFFFFFF, CA | OV | SO},
    {"addmeo no carry", IgnoreB<PPC_Addmeo>, 0, 0, 0, 0xFFFFFFFF, 0},
    {"addmeo with CA", IgnoreB<PPC_Addmeo>, 5, 0, CA, 5, CA},
    {"addzeo", IgnoreB<PPC_Addzeo>, 0x7FFFFFFF, 0, CA, 0x80000000, OV | SO},
    {"addzeo carry", IgnoreB<PPC_Addzeo>, 0xFFFFFFFF, 0, CA, 0, CA},
    {"subfo", PPC_Subfo, 1, 0x80000000, 0, 0x7FFFFFFF, OV | SO},
    {"subfo plain", PPC_Subfo, 3, 10, CA, 7, CA},
    {"subfco no borrow", PPC_Subfco, 0, 0, 0, 0, CA},
    {"subfco borrow", PPC_Subfco, 1, 0, CA, 0xFFFFFFFF, 0},
    {"subfco overflow", PPC_Subfco, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0x80000000, OV | SO},
    {"subfeo", PPC_Subfeo, 0, 0, 0, 0xFFFFFFFF, 0},
    {"subfeo with CA", PPC_Subfeo, 0, 0, CA, 0, CA},
    {"subfmeo overflow", IgnoreB<PPC_Subfmeo>, 0x7FFFFFFF, 0, 0, 0x7FFFFFFF, CA | OV | SO},
    {"subfmeo with CA", IgnoreB<PPC_Subfmeo>, 0x7FFFFFFF, 0, CA | OV, 0x80000000, CA},
    {"subfzeo overflow", IgnoreB<PPC_Subfzeo>, 0x80000000, 0, CA, 0x80000000, OV | SO},
    {"subfzeo zero", IgnoreB<PPC_Subfzeo>, 0, 0, CA, 0, CA},
    {"nego", IgnoreB<PPC_Nego>, 0x80000000, 0, 0, 0x80000000, OV | SO},
    {"nego plain", IgnoreB<PPC_Nego>, 1, 0, OV | SO, 0xFFFFFFFF, SO},
    {"mullwo", PPC_Mullwo, 0x10000, 0x10000, 0, 0, OV | SO},
    {"mullwo negative fits", PPC_Mullwo, 0xFFFFFFFF, 0x7FFFFFFF, OV, 0x80000001, 0},
    {"mullwo min", PPC_Mullwo, 0x80000000, 0xFFFFFFFF, 0, 0x80000000, OV | SO},
    {"divwo min by -1", PPC_Divwo, 0x80000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, OV | SO},
    {"divwo by zero", PPC_Divwo, 5, 0, 0, 0, OV | SO},
    {"divwo negative by zero", PPC_Divwo, 0xFFFFFFFB, 0, 0, 0xFFFFFFFF, OV | SO},
    {"divwo truncates", PPC_Divwo, 0xFFFFFFF9, 2, OV | SO, 0xFFFFFFFD, SO},
    {"divwuo by zero", PPC_Divwuo, 5, 0, 0, 0, OV | SO},
    {"divwuo", PPC_Divwuo, 0xFFFFFFFF, 2, OV | SO, 0x7FFFFFFF, SO},
};

class OverflowForms : public IntegerForms, public testing::WithParamInterface<OverflowCase> {};

TEST_P(OverflowForms, ResultAndXer) {
  const OverflowCase& c = GetParam();
  // The low bits are added to both the input and the expected value, so a form that rebuilds XER
  // from its flags alone would fail.
  ctx_.xer = c.xerIn | 0x15;  // the byte count is never touched
  EXPECT_EQ(c.form(c.a, c.b), c.result);
  EXPECT_EQ(ctx_.xer, c.xerOut | 0x15);
}

INSTANTIATE_TEST_SUITE_P(Table, OverflowForms, testing::ValuesIn(kOverflowCases),
                         [](const testing::TestParamInfo<OverflowCase>& info) {
                           // Test names may not contain spaces or signs, so "divwo min by -1"
                           // becomes divwo_min_by__1. Two rows must not end up with the same name.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(OverflowFormsWithoutContext, ComputeWithCarryZeroAndTouchNothing) {
  EXPECT_EQ(PPC_Addeo(1, 2), 3u);
  EXPECT_EQ(PPC_Addzeo(7), 7u);
  // With the carry taken as zero, subtract-extended gives b - a - 1, so 5 - 1 - 1 = 3.
  EXPECT_EQ(PPC_Subfeo(1, 5), 3u);
  EXPECT_EQ(PPC_Divwo(0x80000000, 0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST_F(IntegerForms, DivwuoClearsOvButKeepsSo) {
  // Both divisions use the same context, so the SO left by the division by zero must survive the
  // good one that follows.
  PPC_Divwuo(1, 0);
  EXPECT_EQ(ctx_.xer, OV | SO);
  PPC_Divwuo(9, 3);
  EXPECT_EQ(ctx_.xer, SO);
}

struct CarryCase {
  uint32_t value, shift, carry;
};

TEST_F(IntegerForms, ShiftRightCarry) {
  // Carry needs two things: a negative value and a 1 among the bits shifted out. 0xFFFFFFF0 loses
  // four zeros at shift 4 but a one at shift 5. 0x7FFFFFFF loses ones yet is positive, so it gives
  // 0. From shift 32 on the whole word is lost, and a negative value always carries.
  const CarryCase cases[] = {{0xFFFFFFF0, 4, 0}, {0xFFFFFFF0, 5, 1}, {0x7FFFFFFF, 31, 0}, {0x7FFFFFFF, 32, 0},
                             {0x80000000, 32, 1}, {0x80000000, 0, 0}, {0x80000001, 1, 1}, {0x80000000, 63, 1}};
  for (const CarryCase& c : cases) {
    // CA starts as the opposite of what is expected, so a call that leaves it untouched fails in
    // either direction.
    ctx_.xer = c.carry ? 0 : CA;
    EXPECT_EQ(PPC_UpdateCarryShiftRight(c.value, c.shift), c.carry ? CA : 0) << std::hex << c.value << " " << c.shift;
    EXPECT_EQ(PPC_GetCarry(), c.carry);
  }
}

TEST_F(IntegerForms, AddAndSubtractCarry) {
  ctx_.xer = SO;
  // The return value is the whole updated XER, which is why SO appears in it.
  EXPECT_EQ(PPC_UpdateCarryAdd(0xFFFFFFFF, 0, 1), SO | CA);
  EXPECT_EQ(PPC_UpdateCarryAdd(0xFFFFFFFF, 0, 2), SO) << "only bit 0 of the carry-in counts";
  // This helper subtracts the second argument from the first, the reverse of the subtract forms in
  // the table. 5 - 5 needs no borrow and sets CA, 4 - 5 borrows and clears it.
  EXPECT_EQ(PPC_UpdateCarrySub(5, 5), SO | CA);
  EXPECT_EQ(PPC_UpdateCarrySub(4, 5), SO);
}

TEST(CarryWithoutContext, ReturnsTheCarryAlone) {
  // With no context there is no XER to merge into or store, so just the new carry comes back, and
  // reading the carry afterwards gives 0.
  EXPECT_EQ(PPC_UpdateCarryAdd(0x80000000, 0x80000000, 0), CA);
  EXPECT_EQ(PPC_GetCarry(), 0u);
}

struct TrapCase {
  uint32_t to, a, b;
  bool fires;
};

TEST(TrapWord, FiresOnTheSelectedConditions) {
  // 0xFFFFFFFF is -1 when signed and the largest value when unsigned, so 1 is greater in one sense
  // and less in the other. 0x10 and 0x08 select signed less and greater, 0x04 equal, 0x02 and 0x01
  // unsigned less and greater. 0x1B selects all but equal, so 7 against 7 passes.
  const TrapCase cases[] = {{0x02, 1, 0xFFFFFFFF, true},  {0x10, 1, 0xFFFFFFFF, false}, {0x08, 1, 0xFFFFFFFF, true},
                            {0x01, 1, 0xFFFFFFFF, false}, {0x04, 7, 7, true},           {0x1B, 7, 7, false},
                            {0x1F, 0, 0, true},           {0x00, 0, 1, false}};
  for (const TrapCase& c : cases) {
    if (c.fires) {
      try {
        PPC_TrapWord(c.to, c.a, c.b);
        // Reached when the call returns normally. Without it a trap that never fires would pass
        // unnoticed.
        ADD_FAILURE() << "TO " << c.to << " did not fire";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "PowerPC trap condition fired");
      }
    } else {
      EXPECT_NO_THROW(PPC_TrapWord(c.to, c.a, c.b)) << c.to;
    }
  }
}

TEST(ExternalControl, ThrowsItsMessage) {
  EXPECT_THROW(
      {
        try {
          PPC_Eciwx(0xCC000000);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "eciwx attempted external control/MMIO read");
          // The exception is thrown again so that the surrounding EXPECT_THROW can still check its
          // type.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_THROW(PPC_Ecowx(0, 0), std::runtime_error);
  EXPECT_EQ(OSSystemCall(), 0u);
}

TEST_F(IntegerForms, CrLogicalTruthTables) {
  // Expected results for (A, B) = (0,0), (0,1), (1,0), (1,1), by operation 0..7.
  const uint8_t tables[8][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 0},
                                {0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}};
  for (uint32_t op = 0; op < 8; ++op) {
    for (uint32_t ab = 0; ab < 4; ++ab) {
      // The two sources sit at opposite ends of CR, bit 0 and bit 31, to catch bits numbered from
      // the wrong side. The 0x00F00000 field takes no part and must stay set.
      ctx_.cr = ((ab >> 1) ? 0x80000000u : 0) | ((ab & 1) ? 0x00000001u : 0) | 0x00F00000;
      const uint32_t cr = PPC_CrLogical(op, 6, 0, 31);
      // Bit 6 counted from the top is a shift of 25, or mask 0x02000000, the bit left out of the
      // comparison below.
      EXPECT_EQ((cr >> (31 - 6)) & 1, tables[op][ab]) << "op " << op << " ab " << ab;
      EXPECT_EQ(cr & ~0x02000000u, ctx_.cr & ~0x02000000u);
      EXPECT_EQ(cr & 0x00F00000, 0x00F00000u);
    }
  }
}

TEST_F(IntegerForms, CrFieldMoves) {
  ctx_.cr = 0x12345678;
  // Each step works on the CR left by the one before. Field 0 holds 1 and replaces the 8 in field
  // 7.
  EXPECT_EQ(PPC_Mcrf(7, 0), 0x12345671u);
  EXPECT_EQ(PPC_CrSetBit(32 + 3, 0), 0x02345671u) << "bit numbers use their low 5 bits";
  // Only the low bit of the value counts. Using 3 unmasked would also set bit 30 and end in 3
  // instead of 1.
  EXPECT_EQ(PPC_CrSetBit(31, 3), 0x02345671u);
  ctx_.xer = SO | CA | 0x10000000 | 0x7F;
  // The top four XER bits, 8 + 2 + 1 = B, move into CR field 1 and are then cleared in XER, while
  // the low bits remain.
  EXPECT_EQ(PPC_Mcrxr(1), 0x0B345671u);
  EXPECT_EQ(ctx_.xer, 0x7Fu);
}

TEST(CrWithoutContext, ReturnsZero) {
  // Without a context these return 0 even when a bit was asked to be set, because there is no CR
  // to update.
  EXPECT_EQ(PPC_CrSetBit(0, 1), 0u);
  EXPECT_EQ(PPC_CrLogical(7, 0, 1, 2), 0u);
  EXPECT_EQ(PPC_Mcrf(0, 1), 0u);
  EXPECT_EQ(PPC_Mcrxr(0), 0u);
}

TEST(Cntlzw, CountsLeadingZeros) {
  // Zero has no leading one, so it needs a defined answer of its own, the full width of 32.
  EXPECT_EQ(PPC_Cntlzw(0), 32u);
  EXPECT_EQ(PPC_Cntlzw(1), 31u);
  EXPECT_EQ(PPC_Cntlzw(0x80000000), 0u);
  EXPECT_EQ(PPC_Cntlzw(0x00010000), 15u);
}
}  // namespace
