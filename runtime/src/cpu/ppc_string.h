// Multiple-register string loads and stores (lswi, lswx, stswi, stswx) on the current context.
#pragma once

#include <cstdint>

struct CpuContext;

// Bytes move most significant first and the register number wraps from 31 to 0. Without a current context
// nothing happens. Guest memory faults surface as Memory::AccessViolation.
extern "C" {
void PPC_Lswi(uint32_t rD, uint32_t guestAddr, uint32_t nb);  // nb 0 means 32
void PPC_Lswx(uint32_t rD, uint32_t guestAddr);               // XER byte count
void PPC_Stswi(uint32_t rS, uint32_t guestAddr, uint32_t nb);
void PPC_Stswx(uint32_t rS, uint32_t guestAddr);
}

// The shared store loop of stswi and stswx.
void StoreString(uint32_t rS, uint32_t guestAddr, uint32_t byteCount);
