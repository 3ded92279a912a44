// Out-of-line floating-point routines; the rules themselves sit in the header for inline use.
#include "cpu/ppc_float.h"

#include "cpu/ppc_fpscr.h"

namespace {
// Computes guest floating-point results on host doubles. The single-precision forms pass their
// result through PpcRoundToSingle, while the double forms return the host result, negated where
// needed. Integer conversion and compare also use the current context, reading the rounding mode
// from FPSCR or writing a CR field. The reciprocal square root estimate works on the bit pattern
// and a table instead of host arithmetic.
constexpr uint64_t kIntegerMax = 0x000000007FFFFFFFull;
constexpr uint64_t kIntegerMin = 0x0000000080000000ull;

double Pattern(uint64_t bits) { return std::bit_cast<double>(bits); }

double RoundByMode(double x, uint32_t rn) {
  switch (rn & kFpscrRn) {
    case 0: {
      // Ties go to the even neighbour: 2.5 has floor 2 and stays 2, 3.5 has floor 3 and becomes 4,
      // and -2.5 has floor -3 and becomes -2.
      const double f = std::floor(x);
      const double g = x - f;
      if (g < 0.5) return f;
      if (g > 0.5) return f + 1;
      return std::fmod(f, 2.0) == 0 ? f : f + 1;
    }
    case 1: return std::trunc(x);
    case 2: return std::ceil(x);
    default: return std::floor(x);
  }
}

bool IsNanPattern(uint64_t p) { return (p & ~kDoubleSignBit) > kDoubleExponentBits; }
}  // namespace

extern "C" {
double PPC_Fadds(double a, double b) { return PpcRoundToSingle(a + b); }
double PPC_Fsubs(double a, double b) { return PpcRoundToSingle(a - b); }
double PPC_Fmuls(double a, double c) { return PpcFmulsInline(a, c); }
double PPC_Fdivs(double a, double b) { return PpcRoundToSingle(a / b); }

double PPC_Fmadds(double a, double c, double b) { return PpcRoundToSingle(PpcFusedTieCorrected(a, c, b)); }
double PPC_Fmsubs(double a, double c, double b) { return PpcRoundToSingle(PpcFusedTieCorrected(a, c, -b)); }
double PPC_Fnmsubs(double a, double c, double b) {
  const double r = PpcFusedTieCorrected(a, c, -b);
  const double single = PpcRoundToSingle(r);
  // A NaN keeps its sign; only a numeric result is negated, after rounding.
  return std::isnan(r) ? single : -single;
}

double PPC_Fmadd(double a, double c, double b) { return std::fma(a, c, b); }
double PPC_Fmsub(double a, double c, double b) { return std::fma(a, c, -b); }
double PPC_Fnmadd(double a, double c, double b) {
  const double r = std::fma(a, c, b);
  return std::isnan(r) ? r : -r;
}
double PPC_Fnmsub(double a, double c, double b) {
  const double r = std::fma(a, c, -b);
  return std::isnan(r) ? r : -r;
}

double PPC_Fsqrt(double x) { return std::sqrt(x); }

double PPC_Fctiw(double x) {
  const uint32_t rn = CurrentCpuContext()->fpscr & kFpscrRn;
  if (std::isnan(x)) return Pattern(kIntegerMin);
  const double rounded = std::isinf(x) ? x : RoundByMode(x, rn);
  // Both limits are tested before the cast, because converting an out-of-range double to int32_t
  // is undefined. Infinities saturate here too.
  if (rounded >= 2147483647.0) return Pattern(kIntegerMax);
  if (rounded <= -2147483648.0) return Pattern(kIntegerMin);
  return Pattern(static_cast<uint32_t>(static_cast<int32_t>(rounded)));
}

void PPC_Fcmp(uint32_t crfD, double a, double b) {
  CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return;
  // A NaN operand fails all three comparisons and yields 1, unordered.
  const uint32_t bits = a < b ? 8 : a > b ? 4 : a == b ? 2 : 1;
  const uint32_t shift = 28 - 4 * (crfD & 7);
  ctx->cr = (ctx->cr & ~(0xFu << shift)) | (bits << shift);
}

double PPC_Frsqrte(double x) {
  const uint64_t p = std::bit_cast<uint64_t>(x);
  const uint64_t sign = p & kDoubleSignBit;
  const uint64_t magnitude = p & ~kDoubleSignBit;
  // The order of these tests matters: -0 gives negative infinity and a negative NaN keeps its
  // payload, before the sign test turns other negative values into the default NaN.
  if (magnitude == 0) return Pattern(sign | kDoubleExponentBits);
  if (magnitude == kDoubleExponentBits) return Pattern(sign ? kDoubleDefaultNan : 0);
  if (IsNanPattern(p)) return Pattern(p | kDoubleQuietBit);
  if (sign) return Pattern(kDoubleDefaultNan);
  int64_t e = static_cast<int64_t>(p >> 52);
  uint64_t fraction = p & kDoubleFractionBits;
  if (e == 0) {  // normalise the denormal
    // Moves the leading one to bit 52, where the mask drops it as the implicit bit. A fraction of
    // 1 shifts by 52 and gets e = -51.
    const int shifts = std::countl_zero(fraction) - 11;
    fraction = (fraction << shifts) & kDoubleFractionBits;
    e = 1 - shifts;
  }
  const PpcEstimateEntry& entry = kPpcFrsqrteEstimateInline[((e & 1) * 16) + (fraction >> 48)];
  const int64_t m = static_cast<int64_t>((fraction >> 37) & 0x7FF);
  // For 1.0, e is 1023, so entry 16 is used and the exponent is 2045 / 2 = 1022, giving a result
  // just under 1.0.
  const uint64_t exponent = static_cast<uint64_t>((3068 - e) / 2);
  const uint64_t resultFraction = static_cast<uint64_t>(entry.base + entry.slope * m) << 26;
  return Pattern((exponent << 52) | resultFraction);
}
}
