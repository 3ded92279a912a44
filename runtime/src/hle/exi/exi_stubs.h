// Replacements of the guest's external-interface (EXI) library: no EXI device is attached, so every transfer
// answers success without touching hardware. Guest thread only.
#pragma once

#include <cstdint>

// Lets every stub log its first calls again, as after start-up.
void ResetExiStubLogs();

extern "C" {
uint32_t EXIInit_8002f400();
uint32_t EXISelect_8002ee20(int32_t channel, int32_t device, int32_t frequency);
uint32_t EXIDeselect_8002ef50(int32_t channel);
void SetExiInterruptMask_8002e290(uint32_t channel, uint32_t mask);
// Read transfers (type 0 or 2) fill the buffer with zeros.
uint32_t EXIImm_8002e380(int32_t channel, uint32_t buffer, uint32_t length, uint32_t type, uint32_t callback);
uint32_t EXIDma_8002E6B0(int32_t channel, uint32_t buffer, uint32_t length, uint32_t type, uint32_t callback);
uint32_t EXISync_8002E7B0(int32_t channel);
uint32_t EXIUnlock_8002F6D0(int32_t channel);
}
