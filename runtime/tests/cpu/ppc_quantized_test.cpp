// Quantized loads and stores: the element conversions per GQR type and scale, both memory routes, and the
// deferral and abort rules of the entry templates.
#include "cpu/ppc_quantized.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "support/gx_recorders.h"
#include "support/guest_memory_fixture.h"

namespace {
using ByteList = std::vector<uint8_t>;

// The type sits in the low bits and the scale in the six bits from bit 8. The mask turns a
// negative scale into its six-bit two's complement: -3 becomes 61, so StoreHalf(4, -3) is 0x3D04.
constexpr uint32_t StoreHalf(uint32_t type, int scale) { return type | ((static_cast<uint32_t>(scale) & 0x3F) << 8); }
// The multiplication copies the half into the upper 16 bits, which loads use, while stores use the
// lower 16. Both directions then share one type and scale: Gqr(4, 3) is 0x03040304.
constexpr uint32_t Gqr(uint32_t type, int scale) { return StoreHalf(type, scale) * 0x10001u; }

// Comparing patterns instead of values tells -0.0 from 0.0 and lets NaNs be compared at all.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
// A pair travels in the 64 bits of a double, with ps0 in the upper word and ps1 in the lower.
uint32_t Ps0(double pair) { return static_cast<uint32_t>(ToBits(pair) >> 32); }
uint32_t Ps1(double pair) { return static_cast<uint32_t>(ToBits(pair)); }

class Quantized : public GuestMemoryTest {};

// A pair stored with a GQR, the bytes it leaves, and the pair loaded back with the same GQR.
struct RoundTrip {
  uint32_t type;
  // Signed, from -32 to 31. A store multiplies by two to this power and a load divides by it
  // again.
  int scale;
  float in0, in1;
  // Both elements in guest order, big-endian, ps0 first, so half the list is the size of one
  // element.
  ByteList bytes;
  // These differ from the inputs wherever the store clamps or drops a fraction.
  float out0, out1;
};

// googletest finds this overload by argument-dependent lookup and names a failing row by type and
// scale instead of dumping the bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << "type " << c.type << " scale " << c.scale; }

// Integer rows scale, cut toward zero and clamp to the element's range. With type 4 and scale 1,
// 10.75 becomes 21.5, is stored as 21 (0x15) and loads as 10.5. With scale -3, 2047.9 becomes
// 255.98, is stored as 255 and loads as 2040. With type 7 and scale -32, -2^40 becomes -256, or
// 0xFF00. The NaN row stores zero, and -0.9 comes back as positive zero because an integer has no
// negative zero.
const RoundTrip kRoundTrips[] = {
    {0, 0, 1.5f, -2.0f, {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0}, 1.5f, -2.0f},
    {0, 5, 1.5f, -2.0f, {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0}, 1.5f, -2.0f},  // scale ignored for floats
    {4, 0, 300.0f, -5.0f, {0xFF, 0x00}, 255.0f, 0.0f},
    {4, 0, 3.99f, 254.5f, {0x03, 0xFE}, 3.0f, 254.0f},
    {4, 1, 3.0f, 10.75f, {0x06, 0x15}, 3.0f, 10.5f},
    {4, 3, 2.0f, 31.875f, {0x10, 0xFF}, 2.0f, 31.875f},
    {4, -3, 8.0f, 2047.9f, {0x01, 0xFF}, 8.0f, 2040.0f},
    {4, -3, 7.99f, NAN, {0x00, 0x00}, 0.0f, 0.0f},
    {5, 0, 65535.5f, 70000.0f, {0xFF, 0xFF, 0xFF, 0xFF}, 65535.0f, 65535.0f},
    {5, 8, 1.5f, 0.00390625f, {0x01, 0x80, 0x00, 0x01}, 1.5f, 0.00390625f},
    {5, -8, 256.0f, 1000.0f, {0x00, 0x01, 0x00, 0x03}, 256.0f, 768.0f},
    {6, 0, 300.0f, -5.0f, {0x7F, 0xFB}, 127.0f, -5.0f},
    {6, 0, -300.0f, -0.9f, {0x80, 0x00}, -128.0f, 0.0f},
    {6, 3, 2.0f, -0.125f, {0x10, 0xFF}, 2.0f, -0.125f},
    {6, 31, 0x1p-31f, -0x1p-30f, {0x01, 0xFE}, 0x1p-31f, -0x1p-30f},
    {7, 0, -40000.0f, 32767.9f, {0x80, 0x00, 0x7F, 0xFF}, -32768.0f, 32767.0f},
    {7, 2, -1.25f, 100.0f, {0xFF, 0xFB, 0x01, 0x90}, -1.25f, 100.0f},
    {7, -32, 0x1p33f, -0x1p40f, {0x00, 0x02, 0xFF, 0x00}, 0x1p33f, -0x1p40f},
};

// Deriving from the fixture and from WithParamInterface gives each table row the guest memory and
// context setup as well as its parameter.
class QuantizedRoundTrips : public Quantized, public testing::WithParamInterface<RoundTrip> {
 protected:
  double In() const { return PsPack(GetParam().in0, GetParam().in1); }
  void ExpectPairBack(double loaded) const {
    EXPECT_EQ(Ps0(loaded), Bits(GetParam().out0));
    EXPECT_EQ(Ps1(loaded), Bits(GetParam().out1));
  }
  // A single-element load fills ps1 with 1.0 and takes nothing from the table's second element.
  void ExpectSingleBack(double loaded) const {
    EXPECT_EQ(Ps0(loaded), Bits(GetParam().out0));
    EXPECT_EQ(Ps1(loaded), Bits(1.0f));
  }
  // Gives 4 for floats, 1 for types 4 and 6, and 2 for types 5 and 7.
  uint32_t ElementBytes() const { return static_cast<uint32_t>(GetParam().bytes.size() / 2); }
};

// The first template argument is 0 for a pair and 1 for a single element; the second is the GQR
// index. Every store goes to an address of its own, so bytes left by an earlier entry cannot make
// a later one pass.
TEST_P(QuantizedRoundTrips, PairByEveryEntry) {
  const RoundTrip& c = GetParam();
  const uint32_t gqr = Gqr(c.type, c.scale);
  // The context must hold the same value as the argument, because the templates turn to the
  // context's register for scaled pairs. With the argument alone, the scaled rows would convert by
  // whatever the context held.
  ctx_.gqr[2] = gqr;
  ctx_.gqr[3] = gqr;

  PPC_PsqStGeneric<0, 2>(gqr, kData, In());
  EXPECT_EQ(Bytes(kData, c.bytes.size()), c.bytes) << "general";
  ExpectPairBack(PPC_PsqLGeneric<0, 2>(gqr, kData));

  PPC_PsqStStackGeneric<0, 3>(gqr, kStack - 16, In());
  EXPECT_EQ(Bytes(kStack - 16, c.bytes.size()), c.bytes) << "stack";
  ExpectPairBack(PPC_PsqLStackGeneric<0, 3>(gqr, kStack - 16));

  // These are instantiated for index 0, which this test does not set, so the conversion has to
  // come from the gqr argument.
  PPC_PsqStStateFallback<0, 0, false>(gqr, kData + 64, In());
  EXPECT_EQ(Bytes(kData + 64, c.bytes.size()), c.bytes) << "state fallback, general";
  ExpectPairBack(PPC_PsqLStateFallback<0, 0, false>(gqr, kData + 64));
  PPC_PsqStStateFallback<0, 0, true>(gqr, kStack - 32, In());
  EXPECT_EQ(Bytes(kStack - 32, c.bytes.size()), c.bytes) << "state fallback, stack";
  ExpectPairBack(PPC_PsqLStateFallback<0, 0, true>(gqr, kStack - 32));

  // This entry has no GQR argument: the last parameter is the index, and the value is read from
  // the context, here register 2.
  PPC_PsqSt(kData + 96, In(), 0, 2);
  EXPECT_EQ(Bytes(kData + 96, c.bytes.size()), c.bytes) << "PPC_PsqSt";
  ExpectPairBack(PPC_PsqL(kData + 96, 0, 2));
}

TEST_P(QuantizedRoundTrips, SingleElementByEveryEntry) {
  const RoundTrip& c = GetParam();
  const uint32_t gqr = Gqr(c.type, c.scale);
  ctx_.gqr[6] = gqr;
  const ByteList first(c.bytes.begin(), c.bytes.begin() + ElementBytes());
  // The filler shows whether a store writes past its element, and it puts something other than 1.0
  // behind the element when it is loaded back.
  PutBytes(kData, ByteList(8, 0xEE));
  PutBytes(kStack - 8, ByteList(8, 0xEE));

  PPC_PsqStGeneric<1, 6>(gqr, kData, In());
  EXPECT_EQ(Bytes(kData, ElementBytes()), first);
  EXPECT_EQ(Memory::Read8(kData + ElementBytes()), 0xEE) << "one element only";
  ExpectSingleBack(PPC_PsqLGeneric<1, 6>(gqr, kData));

  PPC_PsqStStackGeneric<1, 6>(gqr, kStack - 8, In());
  EXPECT_EQ(Bytes(kStack - 8, ElementBytes()), first);
  ExpectSingleBack(PPC_PsqLStackGeneric<1, 6>(gqr, kStack - 8));
  ExpectSingleBack(PPC_PsqLStateFallback<1, 0, true>(gqr, kStack - 8));
  // Reads the element that the general store left at kData; nothing has overwritten it since.
  ExpectSingleBack(PPC_PsqL(kData, 1, 6));
}

INSTANTIATE_TEST_SUITE_P(Table, QuantizedRoundTrips, testing::ValuesIn(kRoundTrips));

// The same two bytes differ only by signedness: 0xFF at scale 3 is 255 / 8 = 31.875 unsigned and
// -1 / 8 = -0.125 signed.
TEST_F(Quantized, LoadsOfTheSameBytesByType) {
  PutBytes(kData, {0x10, 0xFF});
  ctx_.gqr[0] = Gqr(4, 3);  // a scaled pair load defers to the context's GQR
  const double u8 = PPC_PsqLGeneric<0, 0>(ctx_.gqr[0], kData);
  EXPECT_EQ(PsUnpack(u8).ps0, 2.0f);
  EXPECT_EQ(PsUnpack(u8).ps1, 31.875f);
  // The context register has to change together with the argument, or the deferred load would
  // still convert as unsigned.
  ctx_.gqr[0] = Gqr(6, 3);
  const double s8 = PPC_PsqLStackGeneric<0, 0>(ctx_.gqr[0], kData);
  EXPECT_EQ(PsUnpack(s8).ps0, 2.0f);
  EXPECT_EQ(PsUnpack(s8).ps1, -0.125f);
}

// Quieting sets bit 0x00400000 and keeps the payload, so 0x7F800001 becomes 0x7FC00001. The
// single-element forms hand the pattern through unchanged. A GQR of 0 means type 0, float, in both
// halves.
TEST_F(Quantized, FloatPairLoadQuietsNansButASingleLoadDoesNot) {
  PutBytes(kData, {0x7F, 0x80, 0x00, 0x01, 0x3F, 0x80, 0x00, 0x00});  // (sNaN, 1.0)
  const double pair = PPC_PsqLGeneric<0, 0>(0, kData);
  EXPECT_EQ(Ps0(pair), 0x7FC00001u);
  EXPECT_EQ(Ps1(pair), 0x3F800000u);
  EXPECT_EQ(Ps0(PpcLoadPairPsqFloatStackInline(kData)), 0x7FC00001u);
  const double single = PPC_PsqLGeneric<1, 0>(0, kData);
  EXPECT_EQ(Ps0(single), 0x7F800001u);
  EXPECT_EQ(Ps1(single), Bits(1.0f)) << "whatever follows in memory";
  EXPECT_EQ(Ps0(PpcLoadSinglePsqFloatStackInline(kData)), 0x7F800001u);
  EXPECT_EQ(Ps0(PpcLoadSinglePsqFloatFastInline(kData)), 0x7F800001u);
}

// Denormals become a zero of the same sign: 0x80000123 is stored as 0x80000000 and 0x00000001 as
// 0. Signaling NaNs gain the quiet bit. Negative zero and normal values pass unchanged, as the
// last two stores show.
TEST_F(Quantized, FloatStoresZeroDenormalsAndQuietNans) {
  const double pair = PsPackBits(0x7F800001u, 0x80000123u);  // (sNaN, -denormal)
  PPC_PsqStGeneric<0, 0>(0, kData, pair);
  EXPECT_EQ(Memory::Read64(kData), 0x7FC0000180000000ull);
  PpcStorePairPsqFloatStackInline(kStack - 8, PsPackBits(0x3F800000u, 0x00000001u));
  EXPECT_EQ(Memory::Read64(kStack - 8), 0x3F80000000000000ull);
  PpcStoreSinglePsqFloatFastInline(kData + 8, pair);
  EXPECT_EQ(Memory::Read32(kData + 8), 0x7FC00001u);
  PpcStoreSinglePsqFloatStackInline(kData + 12, PsPackBits(0x80000000u, 0));
  EXPECT_EQ(Memory::Read32(kData + 12), 0x80000000u);
  PpcStorePairPsqFloatFastInline(kData + 16, PsPackBits(0x40490FDBu, 0xC0000000u));
  EXPECT_EQ(Memory::Read64(kData + 16), 0x40490FDBC0000000ull);
}

TEST_F(Quantized, PairTemplatesDeferNonZeroStoreScalesToTheContextGqr) {
  ctx_.gqr[0] = 0x0105;  // unsigned 16-bit, scale 1
  // Scale 1 doubles both elements: 40000 becomes 80000 and clamps to 0xFFFF, while 3.25 becomes
  // 6.5 and is cut to 6.
  PPC_PsqStStackGeneric<0, 0>(ctx_.gqr[0], kStack - 8, PsPack(40000.0f, 3.25f));
  EXPECT_EQ(Bytes(kStack - 8, 4), (ByteList{0xFF, 0xFF, 0x00, 0x06}));
}

TEST_F(Quantized, PairLoadTemplatesDeferScaledLoadsToTheContextGqr) {
  PutBytes(kData, {0x10, 0xFF});
  ctx_.gqr[4] = Gqr(4, 0);  // differs from the argument: the deferred load reads the context
  // The scale of 3 in the argument causes the deferral, but the context's scale of 0 does the
  // conversion. The second byte therefore loads as 255 and not as 255 / 8 = 31.875.
  const double r = PPC_PsqLGeneric<0, 4>(Gqr(4, 3), kData);
  EXPECT_EQ(PsUnpack(r).ps1, 255.0f);
}

// Scale 61 is -3 in six bits, a division by 8. The pairs cover clamping, a fraction, negative
// input, negative zero, NaN and infinity, and each building block must agree with the scalar
// Quantize.
TEST_F(Quantized, Scale61BuildingBlocksMatchTheScalarRule) {
  const double values[] = {PsPack(8.0f, 2047.9f), PsPack(7.99f, NAN), PsPack(-8.0f, 16.5f), PsPack(-0.0f, INFINITY)};
  for (const double v : values) {
    PpcStorePairPsqQuantizedStackInline<uint8_t>(kStack - 8, v, 61);
    PpcStorePairPsqU8Scale61Fallback(kData, v);
    PpcStorePairPsqQuantizedFastInline<uint8_t>(kData + 2, v, 61);
    // ps0 is the first byte in guest memory, hence the high byte of a big-endian 16-bit read.
    const uint16_t scalar = static_cast<uint16_t>(PsqDetail::Quantize<uint8_t>(PsUnpack(v).ps0, 61) << 8 |
                                                  PsqDetail::Quantize<uint8_t>(PsUnpack(v).ps1, 61));
    EXPECT_EQ(Memory::Read16(kStack - 8), scalar);
    EXPECT_EQ(Memory::Read16(kData), scalar);
    EXPECT_EQ(Memory::Read16(kData + 2), scalar);
  }
}

// The type parameter fixes width and signedness, and the last argument is the raw scale: 17 at
// scale 1 is stored as 34. PpcWritePairPsqStackInline takes no scale; its two elements are already
// integers and go out first one first.
TEST_F(Quantized, TypedBuildingBlocks) {
  PpcStoreSinglePsqQuantizedFastInline<int16_t>(kData, PsPack(-2.0f, 0), 0);
  EXPECT_EQ(Memory::Read16(kData), 0xFFFEu);
  PpcStoreSinglePsqQuantizedStackInline<uint8_t>(kStack - 4, PsPack(17.0f, 0), 1);
  EXPECT_EQ(Memory::Read8(kStack - 4), 34u);
  PpcStorePairPsqQuantizedFastInline<int8_t>(kData + 4, PsPack(-1.0f, 1.0f), 0);
  EXPECT_EQ(Memory::Read16(kData + 4), 0xFF01u);
  PpcWritePairPsqStackInline<uint16_t>(kStack - 8, 0x1234, 0xABCD);
  EXPECT_EQ(Memory::Read32(kStack - 8), 0x1234ABCDu);
}

TEST_F(Quantized, GeneralFloatPairStoresIntoTheGatherPipeGoThroughWrite64) {
  // The recorder's list outlives a single test, so earlier writes have to be dropped before
  // counting.
  GxFifo::RecordedWrites().clear();
  PPC_PsqStGeneric<0, 0>(0, 0xCC008000, PsPack(1.0f, 2.0f));
  // A fatal check, since the two lines below index the list. The 64-bit store must arrive as two
  // entries, ps0 first.
  ASSERT_EQ(GxFifo::RecordedWrites().size(), 2u);
  EXPECT_EQ(GxFifo::RecordedWrites()[0].value, Bits(1.0f));
  EXPECT_EQ(GxFifo::RecordedWrites()[1].value, Bits(2.0f));
}

TEST_F(Quantized, StoresCrossingAMiBTakeTheSlowPath) {
  // The four bytes start two below 0x80100000, so ps0 lies in one MiB and ps1 in the next.
  PPC_PsqStGeneric<0, 0>(Gqr(7, 0), 0x800FFFFE, PsPack(1.0f, -1.0f));
  EXPECT_EQ(Memory::Read32(0x800FFFFE), 0x0001FFFFu);
  EXPECT_EQ(PsUnpack(PPC_PsqLGeneric<0, 0>(Gqr(7, 0), 0x800FFFFE)).ps1, -1.0f);
}

using QuantizedDeathTest = Quantized;

TEST_F(QuantizedDeathTest, ReservedLoadTypeDefersAndAborts) {
  ctx_.gqr[5] = 0x00010000;  // load type 1
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments. The statement runs in a child process, so the abort does not end the test run.
  EXPECT_DEATH((PPC_PsqLStackGeneric<1, 5>(ctx_.gqr[5], kStack - 8)), "psq_l: reserved quantization type");
  EXPECT_DEATH((PPC_PsqLStackGeneric<0, 5>(ctx_.gqr[5], kStack - 8)), "psq_l: reserved quantization type");
}

// The load type comes from the upper half (0x00030000 is type 3) and the store type from the lower
// (0x2 is type 2). The fallbacks judge the argument itself; the last case sets the context too, as
// that template may defer to it.
TEST_F(QuantizedDeathTest, StateFallbacksAbortAtOnceOnReservedTypes) {
  EXPECT_DEATH((PPC_PsqLStateFallback<0, 0, true>(0x00030000, kStack - 8)), "reserved quantization type");
  EXPECT_DEATH((PPC_PsqStStateFallback<1, 5, true>(0x2, kStack - 8, 0.0)), "psq_st: reserved quantization type");
  ctx_.gqr[1] = 0x3;
  EXPECT_DEATH((PPC_PsqStGeneric<0, 1>(ctx_.gqr[1], kData, 0.0)), "psq_st: reserved quantization type");
}

// A plain TEST, so no fixture makes a context current. Both entries need one to look up their GQR
// and must abort with a message of their own.
TEST(QuantizedWithoutContextDeathTest, ContextEntriesAbort) {
  EXPECT_DEATH(PPC_PsqL(0x80100000, 0, 0), "psq_l without a current CPU context");
  EXPECT_DEATH(PPC_PsqSt(0x80100000, 0.0, 1, 0), "psq_st without a current CPU context");
}
}  // namespace
