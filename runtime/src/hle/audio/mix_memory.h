// The mixer's guest-buffer accessors: through the host views of MEM1 and MEM2 where a range lies in one,
// else skipped on the mix worker and the ordinary guest path on any other thread. A range that would run past
// the end of the 32-bit address space is never wrapped round to low memory: the worker skips it and any other
// thread raises Memory::AccessViolation for it.
#pragma once

#include <cstdint>

namespace AxDspHle {
// True only on the mix worker.
extern thread_local bool t_onMixWorker;

// Host pointer of guest [guestAddr, guestAddr + byteCount) in a view, or null when no view holds all of it.
uint8_t* MixHostPointer(uint32_t guestAddr, uint64_t byteCount);
void ReadGuestS32Buffer(uint32_t guestAddr, int32_t* destination, uint64_t count);
void WriteGuestS32Buffer(uint32_t guestAddr, const int32_t* source, uint64_t count);
void MixWrite16(uint32_t guestAddr, uint16_t value);
uint16_t MixRead16(uint32_t guestAddr);
// False when [guestAddr, guestAddr + byteCount) runs past 4 GiB: reported on the worker, Memory::AccessViolation
// on any other thread.
bool MixRangeInAddressSpace(uint32_t guestAddr, uint64_t byteCount);
// `count` big-endian 16-bit words: one pass through a view, else word by word under the rule (unreadable words
// on the worker are 0).
void ReadGuestU16Words(uint32_t guestAddr, uint16_t* destination, uint64_t count);
void WriteGuestU16Words(uint32_t guestAddr, const uint16_t* source, uint64_t count);
// Prints the worker's out-of-range line once per process.
void ReportMixAddressOutOfRange(uint32_t guestAddr, uint64_t byteCount);
}  // namespace AxDspHle
