// Floating point as the guest processor computes it: single rounding with the NI flush, the 25-bit
// multiplier operand, tie-corrected fused singles, fctiw, the estimate tables and compares.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "cpu/cpu_context.h"

struct PpcEstimateEntry {
  int32_t base;
  int32_t slope;  // fres: the decrement
};

// frsqrte: entries 0-15 for even exponents, 16-31 for odd ones.
inline constexpr PpcEstimateEntry kPpcFrsqrteEstimateInline[32] = {
    {0x1A7E800, -1384}, {0x17CB800, -1267}, {0x1552800, -1165}, {0x130C000, -1077}, {0x10F2000, -999},
    {0xEFF000, -930},   {0xD2E000, -869},   {0xB7C000, -814},   {0x9E5000, -764},   {0x867000, -720},
    {0x6FF000, -680},   {0x5AB800, -643},   {0x46A000, -609},   {0x339800, -579},   {0x218800, -550},
    {0x105800, -523},   {0x3FFA000, -1956}, {0x3C29000, -1792}, {0x38AA000, -1648}, {0x3572000, -1522},
    {0x3279000, -1412}, {0x2FB7000, -1316}, {0x2D26000, -1228}, {0x2AC0000, -1150}, {0x2881000, -1082},
    {0x2665000, -1018}, {0x2468000, -962},  {0x2287000, -910},  {0x20C1000, -862},  {0x1F12000, -818},
    {0x1D79000, -778},  {0x1BF4000, -742},
};

inline constexpr PpcEstimateEntry kPpcFresEstimateInline[32] = {
    {0x7FF800, 993}, {0x783800, 935}, {0x70EA00, 881}, {0x6A0800, 832}, {0x638800, 787}, {0x5D6200, 746},
    {0x579000, 708}, {0x520800, 672}, {0x4CC800, 639}, {0x47CA00, 609}, {0x430800, 581}, {0x3E8000, 554},
    {0x3A2C00, 530}, {0x360800, 507}, {0x321400, 485}, {0x2E4A00, 465}, {0x2AA800, 446}, {0x272C00, 428},
    {0x23D600, 411}, {0x209E00, 395}, {0x1D8800, 380}, {0x1A9000, 366}, {0x17AE00, 347}, {0x14F800, 347},
    {0x124400, 323}, {0x0FBE00, 323}, {0x0D3800, 301}, {0x0ADE00, 301}, {0x088400, 282}, {0x065000, 282},
    {0x041C00, 264}, {0x020C00, 262},
};

inline constexpr uint64_t kDoubleSignBit = 0x8000000000000000ull;
inline constexpr uint64_t kDoubleExponentBits = 0x7FF0000000000000ull;
inline constexpr uint64_t kDoubleFractionBits = 0x000FFFFFFFFFFFFFull;
inline constexpr uint64_t kDoubleQuietBit = 0x0008000000000000ull;
inline constexpr uint64_t kDoubleDefaultNan = 0x7FF8000000000000ull;
inline constexpr uint64_t kLargestSingleAsDouble = 0x47EFFFFFE0000000ull;

// Single rounding: flush below the thread's NI threshold (keeping the sign), then round to nearest single.
inline double PpcRoundToSingle(double value) {
  if (std::fabs(value) < CpuContextState::g_qzrNiFlushThreshold) value = std::copysign(0.0, value);
  return static_cast<double>(static_cast<float>(value));
}

// frC as the multiplier sees it: rounded to 25 significant bits by adding the rounding bit's own value.
inline double PpcCutTo25Bits(double c) {
  const uint64_t p = std::bit_cast<uint64_t>(c);
  const uint64_t fraction = p & kDoubleFractionBits;
  int k = 27;
  if ((p & kDoubleExponentBits) == 0 && fraction != 0) k = 26 - (std::countl_zero(fraction) - 12);
  if (k < 0) return c;
  const uint64_t roundBit = uint64_t{1} << k;
  return std::bit_cast<double>((p & ~(roundBit - 1)) + (p & roundBit));
}

inline double PpcFmulsInline(double a, double c) { return PpcRoundToSingle(a * PpcCutTo25Bits(c)); }

// a x c25 + s rounded once to double, then nudged by one unit off a single-rounding tie toward the exact value.
inline double PpcFusedTieCorrected(double a, double c, double s) {
  const double p = PpcCutTo25Bits(c);
  const double r = std::fma(a, p, s);
  uint64_t bits = std::bit_cast<uint64_t>(r);
  if ((bits & 0x1FFFFFFF) != 0x10000000) return r;
  const double d = std::fma(a, p, s - r) + (s - (r + (s - r)));
  if (d == 0) return r;
  // A NaN d counts as "not above zero"; a NaN r as "not positive".
  bits += (r > 0) == (d > 0) ? 1 : ~uint64_t{0};
  return std::bit_cast<double>(bits);
}

// fres, which generated code computes inline, on a single operand widened to double.
inline double PpcFresEstimateInline(double x) {
  const uint64_t h = std::bit_cast<uint64_t>(x);
  const uint64_t sign = h & kDoubleSignBit;
  const uint64_t exponentField = h & kDoubleExponentBits;
  const uint64_t magnitude = h & ~kDoubleSignBit;
  if (magnitude == 0) return std::bit_cast<double>(sign | kDoubleExponentBits);
  if (exponentField == kDoubleExponentBits) {
    if ((h & kDoubleFractionBits) == 0) return std::bit_cast<double>(sign);
    return std::bit_cast<double>(h | kDoubleQuietBit);
  }
  const uint64_t e = exponentField >> 52;
  if (e <= 894) return std::bit_cast<double>(sign | kLargestSingleAsDouble);
  if (e >= 1149) return std::bit_cast<double>(sign);
  const PpcEstimateEntry& entry = kPpcFresEstimateInline[(h >> 47) & 31];
  const int64_t t = static_cast<int64_t>((h >> 37) & 0x3FF);
  const uint64_t fraction = static_cast<uint64_t>(entry.base - (entry.slope * t + 1) / 2) << 29;
  return std::bit_cast<double>(sign | (0x7FD0000000000000ull - exponentField) | fraction);
}

extern "C" {
// Single precision: single rounding of the double result (fadds, fsubs and fdivs round twice, as the guest).
double PPC_Fadds(double a, double b);
double PPC_Fsubs(double a, double b);
double PPC_Fmuls(double a, double c);
double PPC_Fdivs(double a, double b);
// Fused singles, operands in the order frA, frC, frB.
double PPC_Fmadds(double a, double c, double b);
double PPC_Fmsubs(double a, double c, double b);
double PPC_Fnmsubs(double a, double c, double b);
// Fused doubles: one host fused multiply-add, frC not cut; the negating forms leave a NaN as it is.
double PPC_Fmadd(double a, double c, double b);
double PPC_Fmsub(double a, double c, double b);
double PPC_Fnmadd(double a, double c, double b);
double PPC_Fnmsub(double a, double c, double b);
double PPC_Fsqrt(double x);
// The 32-bit integer in the FPSCR rounding mode, in the low word of the result's pattern. Needs a context.
double PPC_Fctiw(double x);
// CR field crfD := 8 less, 4 greater, 2 equal, 1 unordered; nothing without a current context.
void PPC_Fcmp(uint32_t crfD, double a, double b);
double PPC_Frsqrte(double x);
}
