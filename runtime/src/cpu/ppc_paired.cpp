// Paired-single routines on the low two lanes of a host vector.
#include "cpu/ppc_paired.h"

#include <cmath>

namespace {
// Bit 63 is the sign of ps0 and bit 31 that of ps1, so one 64-bit integer operation reaches both
// signs and leaves NaN payloads as they were.
constexpr uint64_t kBothSigns = 0x8000000080000000ull;

__m128 V(double pair) { return PsToVector(pair); }
double P(__m128 lanes) { return PsFromVector(lanes); }
uint64_t Bits(double pair) { return std::bit_cast<uint64_t>(pair); }
double FromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Negates the non-NaN lanes.
__m128 NegateUnlessNan(__m128 r) {
  // The compare gives all ones in a lane that is not NaN and zero in a NaN lane, so the XOR below
  // flips the sign only where the mask lets -0.0f through.
  const __m128 ordered = _mm_cmpord_ps(r, r);
  return _mm_xor_ps(r, _mm_and_ps(ordered, _mm_set1_ps(-0.0f)));
}

__m128 BroadcastPs0(double c) { return _mm_set1_ps(PsUnpack(c).ps0); }
__m128 BroadcastPs1(double c) { return _mm_set1_ps(PsUnpack(c).ps1); }

float RsqrteSingle(float x) { return static_cast<float>(PPC_Frsqrte(static_cast<double>(x))); }

void CompareInto(uint32_t crfD, float a, float b) {
  PPC_Fcmp(crfD, static_cast<double>(a), static_cast<double>(b));
}
}  // namespace

extern "C" {
double PPC_PsAdd(double a, double b) { return P(_mm_add_ps(V(a), V(b))); }
double PPC_PsSub(double a, double b) { return P(_mm_sub_ps(V(a), V(b))); }
double PPC_PsMul(double a, double b) { return P(_mm_mul_ps(V(a), V(b))); }
// V leaves the upper two lanes zero, so they divide 0 by 0; P keeps only the low 64 bits and drops
// those NaNs.
double PPC_PsDiv(double a, double b) { return P(_mm_div_ps(V(a), V(b))); }
double PPC_PsMadd(double a, double c, double b) { return P(_mm_fmadd_ps(V(a), V(c), V(b))); }
double PPC_PsMsub(double a, double c, double b) { return P(_mm_fmsub_ps(V(a), V(c), V(b))); }
// The sign flips after the fused result is rounded: in round-to-nearest 1 * 1 + (-1) gives +0 and
// so returns -0, where a host fnmadd-style -(a * c) - b would give +0.
double PPC_PsNmadd(double a, double c, double b) { return P(NegateUnlessNan(_mm_fmadd_ps(V(a), V(c), V(b)))); }
double PPC_PsNmsub(double a, double c, double b) { return P(NegateUnlessNan(_mm_fmsub_ps(V(a), V(c), V(b)))); }
double PPC_PsMadds0(double a, double c, double b) { return P(_mm_fmadd_ps(V(a), BroadcastPs0(c), V(b))); }
double PPC_PsMadds1(double a, double c, double b) { return P(_mm_fmadd_ps(V(a), BroadcastPs1(c), V(b))); }
double PPC_PsMuls0(double a, double c) { return P(_mm_mul_ps(V(a), BroadcastPs0(c))); }
double PPC_PsMuls1(double a, double c) { return P(_mm_mul_ps(V(a), BroadcastPs1(c))); }
double PPC_PsNeg(double a) { return FromBits(Bits(a) ^ kBothSigns); }
double PPC_PsAbs(double a) { return FromBits(Bits(a) & ~kBothSigns); }
double PPC_PsNabs(double a) { return FromBits(Bits(a) | kBothSigns); }
double PPC_PsMr(double a) { return a; }

double PPC_PsSel(double x, double t, double y) {
  // An ordered compare, so it is false for NaN, while -0.0 counts as >= 0 and picks x.
  const __m128 select = _mm_cmpge_ps(V(t), _mm_setzero_ps());
  return P(_mm_blendv_ps(V(y), V(x), select));
}

// Merges move raw bits, with no float operation that could quiet a NaN or flush a denormal. With a
// = (1, 2) and b = (3, 4), PPC_PsMerge10 gives (2, 3).
double PPC_PsMerge00(double a, double b) { return PsPackBits(Bits(a) >> 32, Bits(b) >> 32); }
double PPC_PsMerge01(double a, double b) { return PsPackBits(Bits(a) >> 32, static_cast<uint32_t>(Bits(b))); }
double PPC_PsMerge10(double a, double b) {
  return PsPackBits(static_cast<uint32_t>(Bits(a)), Bits(b) >> 32);
}
double PPC_PsMerge11(double a, double b) {
  return PsPackBits(static_cast<uint32_t>(Bits(a)), static_cast<uint32_t>(Bits(b)));
}

// With a = (1, 2), b = (3, 4) and c = (8, 9), the sum is 1 + 4: PPC_PsSum0 returns (5, 9) and
// PPC_PsSum1 returns (8, 5).
double PPC_PsSum0(double a, double b, double c) { return PPC_PsSum0Inline(a, b, c); }
double PPC_PsSum1(double a, double b, double c) { return PPC_PsSum1Inline(a, b, c); }

double PPC_PsRsqrte(double a) {
  const PsPair p = PsUnpack(a);
  return PsPack(RsqrteSingle(p.ps0), RsqrteSingle(p.ps1));
}

// The ordered and unordered forms share PPC_Fcmp, and widening a single to double is exact, so the
// comparison sees the original values.
void PPC_PsCmpo0(uint32_t crfD, double a, double b) { CompareInto(crfD, PsUnpack(a).ps0, PsUnpack(b).ps0); }
void PPC_PsCmpu0(uint32_t crfD, double a, double b) { CompareInto(crfD, PsUnpack(a).ps0, PsUnpack(b).ps0); }
void PPC_PsCmpo1(uint32_t crfD, double a, double b) { CompareInto(crfD, PsUnpack(a).ps1, PsUnpack(b).ps1); }
void PPC_PsCmpu1(uint32_t crfD, double a, double b) { CompareInto(crfD, PsUnpack(a).ps1, PsUnpack(b).ps1); }

double PPC_PsFromScalar(double x) {
  // The narrowing rounds once, before the value is copied to both elements.
  const float single = static_cast<float>(x);
  return PsPack(single, single);
}
double PPC_PsToScalar(double a) { return static_cast<double>(PsUnpack(a).ps0); }
}
