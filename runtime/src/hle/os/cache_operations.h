// Replacements of the guest's data-cache, instruction-cache and locked-cache routines. Host guest memory is
// coherent, so only the effects others see remain: the GX bridge hears of ranges that may hold new data, zeroing
// zeroes, and locked-cache transfers copy. Guest thread only.
#pragma once

#include <cstdint>

struct CpuContext;

// Lets every site log its first warnings again, as after start-up.
void ResetCacheOperationWarnings();

extern "C" {
// Range operations: the line-aligned range is announced to the GX bridge; a range outside guest memory is logged.
void DCInvalidateRange_800460b0(uint32_t guestAddr, uint32_t length);
void DCFlushRange_800460e0(uint32_t guestAddr, uint32_t length);
void DCStoreRange_80046110(uint32_t guestAddr, uint32_t length);
void DCFlushRangeNoSync_80046140(uint32_t guestAddr, uint32_t length);
void DCStoreRangeNoSync_80046170(uint32_t guestAddr, uint32_t length);
// r3 address, r4 length: zeroes the whole lines the range touches and announces them.
void DCZeroRange_HLE_800461a0(CpuContext* ctx);
// r3 destination, r4 source, r5 block count (low 7 bits, 0 = 128) of 32-byte blocks.
void LCLoadBlocks_HLE_80046380(CpuContext* ctx);
void LCStoreBlocks_HLE_800463b0(CpuContext* ctx);
// r3 destination, r4 source, r5 byte count; r3 = the number of 4 KiB DMA transactions.
void LCStoreData_HLE_800463e0(CpuContext* ctx);
// r3 = 0: every transfer completes inside its call.
void LCQueueLength_HLE_80046480(CpuContext* ctx);
void LCQueueWait_HLE_80046490(CpuContext* ctx);
// Cache enables and instruction-cache invalidation: nothing to do.
void Cache_Maintenance_Stub();
}
