// The flat host mapping of the 4 GiB guest space at its fixed base, its page protections and faults.
#pragma once

#include <cstdint>
#include <vector>

namespace GuestFlat {
// The generated code is built against this base and cannot use another one.
inline constexpr uintptr_t kFlatBase = 0x100000000000ull;
inline constexpr uint64_t kGuestSpaceBytes = 0x100000000ull;
inline constexpr uint64_t kReservationBytes = kGuestSpaceBytes + 0x10000;  // + a never-committed tail

inline uint8_t* FlatPointer(uint32_t guestAddr) { return reinterpret_cast<uint8_t*>(kFlatBase + guestAddr); }

struct RegionRequest {
  uint32_t base;
  uint64_t size;
  int32_t kind;  // 0 own store, 1 MEM1 bank, 2 MEM2 bank
};

// Builds the mapping and installs the fault handler; throws std::runtime_error.
void Initialize(const std::vector<RegionRequest>& requests);
bool IsActive();
// Alias-view address of a guest byte, null when inactive or unmapped.
uint8_t* HostPointer(uint32_t guestAddr);
// Write-protects the whole pages of [start, end) in the flat view, once per range.
void RegisterExecutableRange(uint32_t start, uint32_t end);

void ProtectDeferredRange(uint32_t guestBase, uint64_t byteCount);
void UnprotectDeferredRange(uint32_t guestBase, uint64_t byteCount);

// Resolves a host fault at hostAddr; true when the faulting access may run again. Runs in the
// faulting thread's ordinary context (after the signal handler has returned), never inside it.
bool HandleAccessViolation(uintptr_t hostAddr, bool write);

struct FaultCounters {
  uint32_t mmio;
  uint32_t efb;
  uint32_t xguard;
  uint32_t unmapped;
  uint32_t unmappedRegions;
};
FaultCounters Counters();
// Prints the shutdown summary once per process.
void LogFaultSummary();
}  // namespace GuestFlat
