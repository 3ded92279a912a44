// Load-reserve and store-conditional, byte-reversed accesses, stfiwx and dcbz.
#pragma once

#include <cstdint>

// The one reservation of the process (not per guest thread): set by lwarx, cleared by stwcx. only.
// Guest thread only, unlocked.
extern uint32_t g_reservationAddr;
extern bool g_hasReservation;

// Guest memory faults surface as Memory::AccessViolation; none of these needs a context except that stwcx.
// records its outcome in CR0 when there is one.
extern "C" {
uint32_t PPC_Lwarx(uint32_t guestAddr);
// 1 when the store was performed (the reservation named exactly this address), else 0.
uint32_t PPC_Stwcx(uint32_t guestAddr, uint32_t value);
uint32_t PPC_LoadWordByteReverse(uint32_t guestAddr);
uint32_t PPC_LoadHalfwordByteReverse(uint32_t guestAddr);
void PPC_StoreWordByteReverse(uint32_t guestAddr, uint32_t value);
void PPC_StoreHalfwordByteReverse(uint32_t guestAddr, uint32_t value);
// The low word of frS's pattern as a big-endian word.
void PPC_Stfiwx(uint32_t guestAddr, double frS);
// dcbz on a 32-byte-aligned block, through the guarded write path; returns 0.
uint32_t memset_zero_32(uint32_t guestAddr);
}
