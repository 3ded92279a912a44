// FPSCR moves: which bits each move writes, the summaries, and NI mode on the host.
#include "cpu/ppc_fpscr.h"

#include <gtest/gtest.h>

#include <ostream>
#include <xmmintrin.h>

#include "support/guest_cpu_fixture.h"

namespace {
using FpscrMoves = GuestCpuTest;

// Compares against the full mask, so a host with just part of it set counts as not flushing.
bool HostFlushesDenormals() { return (_mm_getcsr() & kMxcsrFlushDenormals) == kMxcsrFlushDenormals; }

TEST_F(FpscrMoves, MtfsfWithMaskZeroTouchesNothingEvenWhenNiDisagrees) {
  ctx_.fpscr = kFpscrNi;  // installed with NI off: the host has not seen this bit
  // The value is all ones, so a field written by mistake would show up in FPSCR. The host checks
  // below show that an empty mask also skips applying NI.
  PPC_Mtfsf(0, FromBits(0xFFFFFFFF));
  EXPECT_EQ(ctx_.fpscr, kFpscrNi);
  EXPECT_FALSE(HostFlushesDenormals());
  EXPECT_FALSE(QzrHostNiActive());
}

// Each mask bit selects one 4-bit field, with 0x80 for field 0 at the top and 0x01 for field 7 at
// the bottom.
struct MtfsfCase {
  uint32_t mask;
  uint32_t before;
  uint32_t value;
  uint32_t after;
};

void PrintTo(const MtfsfCase& c, std::ostream* os) {
  *os << std::hex << "mask " << c.mask << " before " << c.before << " value " << c.value;
}

class MtfsfFields : public FpscrMoves, public testing::WithParamInterface<MtfsfCase> {};

TEST_P(MtfsfFields, WritesTheSelectedFieldsButNeverTheSummaries) {
  ctx_.fpscr = GetParam().before;
  // The high word holds junk because the move must take its value from the low word of the
  // register alone.
  PPC_Mtfsf(GetParam().mask, FromBits(0xDEADBEEF00000000ull | GetParam().value));
  EXPECT_EQ(ctx_.fpscr, GetParam().after);
}

// FEX and VX are 0x60000000, so a write to field 0 can reach just 0x90000000. In the last row 0x3C
// selects fields 2 to 5, which take 3456 from the value while F0 and 0F stay from before.
INSTANTIATE_TEST_SUITE_P(
    Table, MtfsfFields,
    testing::Values(MtfsfCase{0xFF, 0x00000000, 0x60000000, 0x00000000},  // FEX, VX in V stay clear
                    MtfsfCase{0xFF, 0x60000000, 0x00000000, 0x60000000},  // and set ones stay set
                    MtfsfCase{0xFF, 0x00000000, 0x9FFFFFF8, 0x9FFFFFF8},
                    MtfsfCase{0x80, 0x00000000, 0xFFFFFFFF, 0x90000000},  // field 0: FX and OX only
                    MtfsfCase{0x80, 0xFFFFFFFF, 0x00000000, 0x6FFFFFFF},
                    MtfsfCase{0x41, 0x00000000, 0xFFFFFFFF, 0x0F00000F},
                    MtfsfCase{0x3C, 0xF000000F, 0x12345678, 0xF034560F}));

TEST_F(FpscrMoves, MtfsfOfFieldSevenEntersNiModeAndMtfsb0Leaves) {
  PPC_Mtfsf(0x01, FromBits(4));
  EXPECT_EQ(ctx_.fpscr, kFpscrNi);
  EXPECT_TRUE(HostFlushesDenormals());
  EXPECT_TRUE(QzrHostNiActive());
  // This is the smallest normal single. Outside NI mode the threshold is 0.0, and no magnitude is
  // below that.
  EXPECT_EQ(QzrNiFlushThreshold(), 0x1p-126);

  // Bit 29 is the same NI bit that field 7 set above with the value 4. Clearing it has to take the
  // host out of the mode as well.
  PPC_Mtfsb0(29);
  EXPECT_EQ(ctx_.fpscr, 0u);
  EXPECT_FALSE(HostFlushesDenormals());
  EXPECT_EQ(QzrNiFlushThreshold(), 0.0);
}

TEST_F(FpscrMoves, Mtfsb1SetsOneBitAndAppliesNi) {
  // Bit 0 is the most significant bit, which is FX.
  PPC_Mtfsb1(0);
  EXPECT_EQ(ctx_.fpscr, kFpscrFx);
  PPC_Mtfsb1(29);
  EXPECT_EQ(ctx_.fpscr, kFpscrFx | kFpscrNi);
  EXPECT_TRUE(HostFlushesDenormals());
}

TEST_F(FpscrMoves, SummaryBitsAreIgnoredByTheBitMovesIncludingModuloThirtyTwo) {
  // Bit numbers use their low five bits, so 33 and 34 mean 1 and 2 and must be ignored in the same
  // way.
  for (uint32_t bit : {1u, 2u, 33u, 34u}) {
    ctx_.fpscr = kFpscrNi;  // disagrees with the host on purpose: nothing may re-apply it
    PPC_Mtfsb1(bit);
    EXPECT_EQ(ctx_.fpscr, kFpscrNi) << bit;
    ctx_.fpscr = kFpscrFex | kFpscrVx | kFpscrNi;
    PPC_Mtfsb0(bit);
    EXPECT_EQ(ctx_.fpscr, kFpscrFex | kFpscrVx | kFpscrNi) << bit;
    EXPECT_FALSE(HostFlushesDenormals()) << bit;
  }
}

TEST_F(FpscrMoves, MffsAfterMtfsfiReturnsTheFpscrAsAPattern) {
  // Immediate 5 is binary 0101, which sets NI and leaves RN at 1.
  PPC_Mtfsfi(7, 5);
  EXPECT_EQ(ToBits(PPC_Mffs()), 5u) << "the pattern 5, a denormal, not the number 5";
  EXPECT_TRUE(QzrHostNiActive()) << "immediate 5 has NI set";
}

TEST_F(FpscrMoves, MtfsfiOfFieldZeroWritesOnlyFxAndOx) {
  ctx_.fpscr = kFpscrFex;
  // The immediate asks for all four bits, but FEX keeps its old 1 and VX its old 0.
  PPC_Mtfsfi(0, 0xF);
  EXPECT_EQ(ctx_.fpscr, kFpscrFex | kFpscrFx | kFpscrOx);
  PPC_Mtfsfi(8 + 3, 0x1A);  // field 3, immediate 0xA after masking
  EXPECT_EQ(ctx_.fpscr & 0x000F0000, 0x000A0000u);
}

TEST_F(FpscrMoves, McrfsCopiesTheFieldClearsItsExceptionsAndRecomputesSummaries) {
  // Field 1 holds UX, ZX, XX and VXSNAN.
  ctx_.fpscr = kFpscrZx | kFpscrZe | 0x01000000 | kFpscrVx | kFpscrFex;
  ctx_.cr = 0x0FFFFFFF;
  // ZX is 4 and VXSNAN is 1 within the field, so CR field 0 receives 5. The copy is taken before
  // the exception bits are cleared. ZE is an enable bit in another field and stays.
  const uint32_t cr = PPC_Mcrfs(0, 1);
  EXPECT_EQ(cr, 0x5FFFFFFFu) << "ZX and VXSNAN as they were";
  EXPECT_EQ(ctx_.cr, cr);
  EXPECT_EQ(ctx_.fpscr, kFpscrZe) << "ZX and VXSNAN cleared, so VX and FEX are 0 again";
}

TEST_F(FpscrMoves, McrfsKeepsVxWhileAnotherInvalidBitRemains) {
  ctx_.fpscr = 0x01000000 | 0x00000100 | kFpscrVe;  // VXSNAN in field 1, VXCVI in field 5
  PPC_Mcrfs(2, 1);
  // The starting value has neither summary set. VXCVI is still there after the clear, so VX is
  // computed as 1, and with VE enabled FEX follows.
  EXPECT_EQ(ctx_.fpscr, 0x00000100u | kFpscrVe | kFpscrVx | kFpscrFex);
  EXPECT_EQ(ctx_.cr, 0x00100000u);
}

// This move tolerates a missing context and returns 0, while the moves below stop the process.
TEST(FpscrMovesWithoutContext, McrfsReturnsZero) { EXPECT_EQ(PPC_Mcrfs(0, 0), 0u); }

TEST(FpscrMovesWithoutContextDeathTest, MoveIsFatal) {
  EXPECT_DEATH(PPC_Mffs(), "CurrentCpuContext is NULL");
  EXPECT_DEATH(PPC_Mtfsb1(29), "CurrentCpuContext is NULL");
}
}  // namespace
