// FPSCR moves of the guest processor. Every write re-applies FPSCR.NI to the calling host thread.
#pragma once

#include <cstdint>

// FPSCR bits by architectural number (bit 0 = 0x80000000).
inline constexpr uint32_t kFpscrFx = 0x80000000;
inline constexpr uint32_t kFpscrFex = 0x40000000;
inline constexpr uint32_t kFpscrVx = 0x20000000;
inline constexpr uint32_t kFpscrOx = 0x10000000;
inline constexpr uint32_t kFpscrUx = 0x08000000;
inline constexpr uint32_t kFpscrZx = 0x04000000;
inline constexpr uint32_t kFpscrXx = 0x02000000;
inline constexpr uint32_t kFpscrInvalidBits = 0x01F80700;  // VXSNAN..VXVC, VXSOFT, VXSQRT, VXCVI
inline constexpr uint32_t kFpscrVe = 0x80;
inline constexpr uint32_t kFpscrOe = 0x40;
inline constexpr uint32_t kFpscrUe = 0x20;
inline constexpr uint32_t kFpscrZe = 0x10;
inline constexpr uint32_t kFpscrXe = 0x08;
inline constexpr uint32_t kFpscrRn = 0x3;

// The FPSCR routines need a current context (CurrentCpuContext: fatal without one), except mcrfs.
extern "C" {
// mtfsf: fields selected by the low 8 bits of `fieldMask` from the low word of `value`'s pattern.
void PPC_Mtfsf(uint32_t fieldMask, double value);
void PPC_Mtfsb1(uint32_t bit);
void PPC_Mtfsb0(uint32_t bit);
void PPC_Mtfsfi(uint32_t field, uint32_t immediate);
// The FPSCR zero-extended into a double's 64-bit pattern.
double PPC_Mffs();
// Copies FPSCR field `fpscrField` into CR field `crField` and clears its exception bits; returns the new CR,
// 0 without a current context.
uint32_t PPC_Mcrfs(uint32_t crField, uint32_t fpscrField);
}
