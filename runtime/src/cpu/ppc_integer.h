// Integer and condition-register instructions whose effect is awkward inline: carries, overflow forms,
// traps, CR logic, and the external-control instructions.
#pragma once

#include <cstdint>

inline constexpr uint32_t kXerSo = 0x80000000;
inline constexpr uint32_t kXerOv = 0x40000000;
inline constexpr uint32_t kXerCa = 0x20000000;
inline constexpr uint32_t kXerByteCount = 0x7F;

inline constexpr const char* kTrapMessage = "PowerPC trap condition fired";
inline constexpr const char* kEciwxMessage = "eciwx attempted external control/MMIO read";
inline constexpr const char* kEcowxMessage = "ecowx attempted external control/MMIO write";

// All use the thread's current context when there is one; without one they change nothing and return 0 (or,
// for the overflow forms, the plain result with CA taken as 0).
extern "C" {
// XER.CA updates beside inline arithmetic; each returns the new XER (CA << 29 without a context).
uint32_t PPC_UpdateCarryAdd(uint32_t a, uint32_t b, uint32_t carryIn);
uint32_t PPC_UpdateCarrySub(uint32_t a, uint32_t b);
uint32_t PPC_UpdateCarryShiftRight(uint32_t value, uint32_t shift);  // sraw, srawi
uint32_t PPC_GetCarry();

// The "o" forms: the result, with OV (and sticky SO) and, where the instruction has it, CA recorded in XER.
uint32_t PPC_Addo(uint32_t a, uint32_t b);
uint32_t PPC_Addco(uint32_t a, uint32_t b);
uint32_t PPC_Addeo(uint32_t a, uint32_t b);
uint32_t PPC_Addmeo(uint32_t a);
uint32_t PPC_Addzeo(uint32_t a);
uint32_t PPC_Subfo(uint32_t a, uint32_t b);  // b - a
uint32_t PPC_Subfco(uint32_t a, uint32_t b);
uint32_t PPC_Subfeo(uint32_t a, uint32_t b);
uint32_t PPC_Subfmeo(uint32_t a);
uint32_t PPC_Subfzeo(uint32_t a);
uint32_t PPC_Nego(uint32_t a);
uint32_t PPC_Mullwo(uint32_t a, uint32_t b);
uint32_t PPC_Divwo(uint32_t a, uint32_t b);
uint32_t PPC_Divwuo(uint32_t a, uint32_t b);

// tw/twi: throws std::runtime_error(kTrapMessage) when a condition selected by the 5-bit TO field holds.
void PPC_TrapWord(uint32_t to, uint32_t a, uint32_t b);

// CR moves; each returns the new CR.
uint32_t PPC_CrSetBit(uint32_t bit, uint32_t value);
// Operations 0..7: crnor, crandc, crxor, crnand, crand, creqv, crorc, cror.
uint32_t PPC_CrLogical(uint32_t operation, uint32_t crbD, uint32_t crbA, uint32_t crbB);
uint32_t PPC_Mcrf(uint32_t crfD, uint32_t crfS);
uint32_t PPC_Mcrxr(uint32_t crfD);
// Needs no context.
uint32_t PPC_Cntlzw(uint32_t value);

// External control is not emulated: both throw std::runtime_error, touching no memory.
uint32_t PPC_Eciwx(uint32_t guestAddr);
void PPC_Ecowx(uint32_t guestAddr, uint32_t value);
// sc: no effect.
uint32_t OSSystemCall();
}
