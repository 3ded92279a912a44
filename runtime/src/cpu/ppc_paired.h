// Paired-single arithmetic. A pair travels as a double-typed 64-bit pattern: ps0 in bits 63..32 and ps1 in
// bits 31..0, so in a host vector register lane 0 is ps1 and lane 1 is ps0.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "cpu/ppc_float.h"

struct PsPair {
  float ps0;
  float ps1;
};

inline PsPair PsUnpack(double pair) {
  const uint64_t bits = std::bit_cast<uint64_t>(pair);
  return {std::bit_cast<float>(static_cast<uint32_t>(bits >> 32)), std::bit_cast<float>(static_cast<uint32_t>(bits))};
}
inline double PsPack(float ps0, float ps1) {
  return std::bit_cast<double>((uint64_t{std::bit_cast<uint32_t>(ps0)} << 32) | std::bit_cast<uint32_t>(ps1));
}
inline double PsPackBits(uint32_t ps0, uint32_t ps1) { return std::bit_cast<double>((uint64_t{ps0} << 32) | ps1); }

inline __m128 PsToVector(double pair) { return _mm_castpd_ps(_mm_set_sd(pair)); }
inline double PsFromVector(__m128 lanes) { return _mm_cvtsd_f64(_mm_castps_pd(lanes)); }

// An element passed through by ps_sum0/ps_sum1: under NI a zero-exponent single becomes a zero of its sign.
inline float PsSumPassThrough(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  if (CpuContextState::g_qzrHostNiActive && (bits & 0x7F800000u) == 0) return std::bit_cast<float>(bits & 0x80000000u);
  return value;
}

inline double PPC_PsSum0Inline(double a, double b, double c) {
  const PsPair pa = PsUnpack(a), pb = PsUnpack(b), pc = PsUnpack(c);
  const double sum = static_cast<double>(pa.ps0) + static_cast<double>(pb.ps1);
  return PsPack(static_cast<float>(PpcRoundToSingle(sum)), PsSumPassThrough(pc.ps1));
}

inline double PPC_PsSum1Inline(double a, double b, double c) {
  const PsPair pa = PsUnpack(a), pb = PsUnpack(b), pc = PsUnpack(c);
  const double sum = static_cast<double>(pa.ps0) + static_cast<double>(pb.ps1);
  return PsPack(PsSumPassThrough(pc.ps0), static_cast<float>(PpcRoundToSingle(sum)));
}

// Element-wise in host single precision (NI acts only through the host's FTZ/DAZ); operands frA, frC, frB.
extern "C" {
double PPC_PsAdd(double a, double b);
double PPC_PsSub(double a, double b);
double PPC_PsMul(double a, double b);
double PPC_PsDiv(double a, double b);
double PPC_PsMadd(double a, double c, double b);
double PPC_PsMsub(double a, double c, double b);
double PPC_PsNmadd(double a, double c, double b);  // a NaN element is not negated
double PPC_PsNmsub(double a, double c, double b);
double PPC_PsMadds0(double a, double c, double b);
double PPC_PsMadds1(double a, double c, double b);
double PPC_PsMuls0(double a, double c);
double PPC_PsMuls1(double a, double c);
double PPC_PsNeg(double a);
double PPC_PsAbs(double a);
double PPC_PsNabs(double a);
double PPC_PsMr(double a);
// x where t >= 0, else y (a NaN t selects y).
double PPC_PsSel(double x, double t, double y);
double PPC_PsMerge00(double a, double b);
double PPC_PsMerge01(double a, double b);
double PPC_PsMerge10(double a, double b);
double PPC_PsMerge11(double a, double b);
double PPC_PsSum0(double a, double b, double c);
double PPC_PsSum1(double a, double b, double c);
double PPC_PsRsqrte(double a);
// CR field crfD := 8, 4, 2 or 1 from the chosen elements; nothing without a current context.
void PPC_PsCmpo0(uint32_t crfD, double a, double b);
void PPC_PsCmpu0(uint32_t crfD, double a, double b);
void PPC_PsCmpo1(uint32_t crfD, double a, double b);
void PPC_PsCmpu1(uint32_t crfD, double a, double b);
double PPC_PsFromScalar(double x);
double PPC_PsToScalar(double a);
}
