// Table-form guest memory accessors: big-endian reads and writes through the per-MiB bias tables,
// with out-of-line slow paths for everything the tables refuse.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "memory/access_violation.h"
#include "memory/executable_pages.h"
#include "memory/memory_tables.h"

namespace MemoryInline {
// Reads and writes guest memory as big-endian values, finding the host address inline from per-MiB
// tables. ReadBig needs one table entry; WriteBig asks WritableHost, which tries the fully
// writable MiB, then the sparse 4 KiB table, then the plain page table. When these give no
// address, the access goes to the Slow functions, which may throw. The typed accessors wrap these
// two templates, and floating-point values travel through them as bit patterns.
inline constexpr uint32_t kMmioMask = 0xFE000000;
inline constexpr uint32_t kMmioBase = 0xCC000000;
inline constexpr uint32_t kGatherPipeMask = 0xFFFFFF00;
inline constexpr uint32_t kGatherPipeBase = 0xCC008000;

// Covers 0xCC000000 to 0xCDFFFFFF, which includes the gather pipe at 0xCC008000 to 0xCC0080FF;
// code that treats the pipe differently must test it first.
constexpr bool IsMmio(uint32_t guestAddr) { return (guestAddr & kMmioMask) == kMmioBase; }
constexpr bool IsGatherPipe(uint32_t guestAddr) { return (guestAddr & kGatherPipeMask) == kGatherPipeBase; }

// The single-precision store conversion of the guest processor: truncates, never rounds.
constexpr uint32_t SingleStoreBits(double value) {
  const uint64_t d = std::bit_cast<uint64_t>(value);
  const uint32_t e = static_cast<uint32_t>(d >> 52) & 0x7FF;
  // These exponents become single-precision denormals. The OR restores the implicit leading one at
  // bit 31, and the shift of 9 to 31 places moves it into the fraction: 2^-127 has e = 896 and
  // gives 0x00400000, while 2^-149 has e = 874 and gives 1.
  if (e >= 874 && e <= 896) {
    return ((0x80000000u | static_cast<uint32_t>(d >> 21)) >> (905 - e)) |
           (static_cast<uint32_t>(d >> 32) & 0x80000000u);
  }
  // Keeps the sign and top exponent bit, skips three exponent bits and drops the low 29 fraction
  // bits. For 1.0, 0x3FF0000000000000 becomes 0x3F800000.
  return (static_cast<uint32_t>(d >> 32) & 0xC0000000u) | (static_cast<uint32_t>(d >> 29) & 0x3FFFFFFFu);
}

// Out-of-line slow paths: MMIO refusal, gather-pipe forwarding, the executable-write veto,
// deferred reads and resolution through Memory::GetPointer. All may throw Memory::AccessViolation.
uint8_t Read8Slow(uint32_t guestAddr);
uint16_t Read16Slow(uint32_t guestAddr);
uint32_t Read32Slow(uint32_t guestAddr);
uint64_t Read64Slow(uint32_t guestAddr);
float ReadFloat32Slow(uint32_t guestAddr);
double ReadFloat64Slow(uint32_t guestAddr);
void Write8Slow(uint32_t guestAddr, uint8_t value);
void Write16Slow(uint32_t guestAddr, uint16_t value);
void Write32Slow(uint32_t guestAddr, uint32_t value);
void Write64Slow(uint32_t guestAddr, uint64_t value);
void WriteFloat32Slow(uint32_t guestAddr, double value);  // stores SingleStoreBits(value)
void WriteFloat64Slow(uint32_t guestAddr, double value);

template <typename T>
T ReadSlow(uint32_t guestAddr);
template <>
inline uint8_t ReadSlow<uint8_t>(uint32_t guestAddr) { return Read8Slow(guestAddr); }
template <>
inline uint16_t ReadSlow<uint16_t>(uint32_t guestAddr) { return Read16Slow(guestAddr); }
template <>
inline uint32_t ReadSlow<uint32_t>(uint32_t guestAddr) { return Read32Slow(guestAddr); }
template <>
inline uint64_t ReadSlow<uint64_t>(uint32_t guestAddr) { return Read64Slow(guestAddr); }

inline void WriteSlow(uint32_t guestAddr, uint8_t value) { Write8Slow(guestAddr, value); }
inline void WriteSlow(uint32_t guestAddr, uint16_t value) { Write16Slow(guestAddr, value); }
inline void WriteSlow(uint32_t guestAddr, uint32_t value) { Write32Slow(guestAddr, value); }
inline void WriteSlow(uint32_t guestAddr, uint64_t value) { Write64Slow(guestAddr, value); }

// Swaps whatever the host's byte order, so the accessors assume a little-endian host.
template <typename T>
inline T ByteSwap(T value) {
  if constexpr (sizeof(T) == 1) {
    return value;
  } else if constexpr (sizeof(T) == 2) {
    return __builtin_bswap16(value);
  } else if constexpr (sizeof(T) == 4) {
    return __builtin_bswap32(value);
  } else {
    return __builtin_bswap64(value);
  }
}

// Host address for a fast-path write of sizeof(T) bytes, or null for the slow path.
template <typename T>
inline uint8_t* WritableHost(uint32_t guestAddr) {
  constexpr uint32_t kLast = sizeof(T) - 1;
  if constexpr (kLast > 0) {
    // The first test stops guestAddr + kLast from wrapping; the second refuses a write crossing
    // into the next MiB, which has its own entry. Four bytes at 0x800FFFFE end in MiB 0x801 and
    // take the slow path.
    if (guestAddr > 0xFFFFFFFFu - kLast || (guestAddr >> kMiBShift) != ((guestAddr + kLast) >> kMiBShift)) {
      return nullptr;
    }
  }
  const uint32_t mib = guestAddr >> kMiBShift;
  // An entry is the host-minus-guest distance plus one, leaving 0 to mean absent. This path
  // returns before the executable-write guard is consulted, so guarded pages are honoured only in
  // a MiB without an entry here.
  if (const uintptr_t bias = LoadEntry(g_fullWritablePageBias[mib]); bias != 0) {
    return reinterpret_cast<uint8_t*>(bias + guestAddr - 1);
  }
  uint8_t* host;
  if (const uintptr_t* sparse = LoadEntry(g_sparseWritablePageTables[mib]); sparse != nullptr) {
    // One entry for each of the 256 4 KiB pages in the MiB. A zero refuses the write outright,
    // without trying the plain table.
    const uintptr_t bias = sparse[(guestAddr >> 12) & 0xFF];
    if (bias == 0) return nullptr;
    host = reinterpret_cast<uint8_t*>(bias + guestAddr - 1);
  } else {
    uint8_t* const mibHost = LoadEntry(g_pageTable[mib].host);
    const uint32_t offset = guestAddr & (kMiBBytes - 1);
    // The mapped part may end before the MiB does: with a length of 0x8000, four bytes at offset
    // 0x7FFE would end at 0x8002 and are refused.
    if (mibHost == nullptr || offset + sizeof(T) > LoadEntry(g_pageTable[mib].length)) return nullptr;
    host = mibHost + offset;
  }
  if (RecompMod::g_executableWriteGuardPages[guestAddr >> 12] != 0) return nullptr;
  if constexpr (kLast > 0) {
    // An unaligned write can touch two pages, and a guard on either must send it to the slow path.
    // Four bytes at 0x80000FFE touch pages 0x80000 and 0x80001.
    const uint32_t lastPage = (guestAddr + kLast) >> 12;
    if (lastPage != (guestAddr >> 12) && RecompMod::g_executableWriteGuardPages[lastPage] != 0) return nullptr;
  }
  return host;
}

// Inline fast paths; each behaves exactly like its out-of-line twin in Memory.
template <typename T>
inline T ReadBig(uint32_t guestAddr) {
  const uintptr_t bias = LoadEntry(g_fullReadablePageBias[guestAddr >> kMiBShift]);
  if (bias == 0) [[unlikely]] {
    return ReadSlow<T>(guestAddr);
  }
  T raw;
  // memcpy because guest addresses may be unaligned for T.
  std::memcpy(&raw, reinterpret_cast<const void*>(bias + guestAddr - 1), sizeof(T));
  return ByteSwap(raw);
}

template <typename T>
inline void WriteBig(uint32_t guestAddr, T value) {
  uint8_t* host = WritableHost<T>(guestAddr);
  if (host == nullptr) [[unlikely]] {
    WriteSlow(guestAddr, value);
    return;
  }
  const T swapped = ByteSwap(value);
  std::memcpy(host, &swapped, sizeof(T));
}

inline uint8_t Read8(uint32_t guestAddr) { return ReadBig<uint8_t>(guestAddr); }
inline uint16_t Read16(uint32_t guestAddr) { return ReadBig<uint16_t>(guestAddr); }
inline uint32_t Read32(uint32_t guestAddr) { return ReadBig<uint32_t>(guestAddr); }
inline uint64_t Read64(uint32_t guestAddr) { return ReadBig<uint64_t>(guestAddr); }
// Goes through the integer path, so a refused read ends in Read32Slow rather than ReadFloat32Slow.
inline float ReadFloat32(uint32_t guestAddr) { return std::bit_cast<float>(ReadBig<uint32_t>(guestAddr)); }
inline double ReadFloat64(uint32_t guestAddr) { return std::bit_cast<double>(ReadBig<uint64_t>(guestAddr)); }

inline void Write8(uint32_t guestAddr, uint8_t value) { WriteBig<uint8_t>(guestAddr, value); }
inline void Write16(uint32_t guestAddr, uint16_t value) { WriteBig<uint16_t>(guestAddr, value); }
inline void Write32(uint32_t guestAddr, uint32_t value) { WriteBig<uint32_t>(guestAddr, value); }
inline void Write64(uint32_t guestAddr, uint64_t value) { WriteBig<uint64_t>(guestAddr, value); }
inline void WriteFloat32(uint32_t guestAddr, double value) {
  // Checked here first so that a refused store hands the original double to WriteFloat32Slow;
  // WriteBig alone would pass converted bits to Write32Slow. WriteBig then repeats the lookup.
  if (WritableHost<uint32_t>(guestAddr) == nullptr) [[unlikely]] {
    WriteFloat32Slow(guestAddr, value);
    return;
  }
  WriteBig<uint32_t>(guestAddr, SingleStoreBits(value));
}
inline void WriteFloat64(uint32_t guestAddr, double value) {
  if (WritableHost<uint64_t>(guestAddr) == nullptr) [[unlikely]] {
    WriteFloat64Slow(guestAddr, value);
    return;
  }
  WriteBig<uint64_t>(guestAddr, std::bit_cast<uint64_t>(value));
}

// Out-of-line entries called by translated code for the accesses its inline tests refuse.
template <typename T>
T ReadResolvedFallback(uint32_t guestAddr);
template <typename T>
void WriteResolvedFallback(uint32_t guestAddr, T value);
// The extern declarations stop including files from instantiating these templates themselves; they
// link to explicit instantiations elsewhere.
extern template uint8_t ReadResolvedFallback<uint8_t>(uint32_t);
extern template uint16_t ReadResolvedFallback<uint16_t>(uint32_t);
extern template uint32_t ReadResolvedFallback<uint32_t>(uint32_t);
extern template uint64_t ReadResolvedFallback<uint64_t>(uint32_t);
extern template void WriteResolvedFallback<uint8_t>(uint32_t, uint8_t);
extern template void WriteResolvedFallback<uint16_t>(uint32_t, uint16_t);
extern template void WriteResolvedFallback<uint32_t>(uint32_t, uint32_t);
extern template void WriteResolvedFallback<uint64_t>(uint32_t, uint64_t);
float ReadResolvedFallbackFloat32(uint32_t guestAddr);
double ReadResolvedFallbackFloat64(uint32_t guestAddr);
void WriteResolvedFallbackFloat32(uint32_t guestAddr, double value);
void WriteResolvedFallbackFloat64(uint32_t guestAddr, double value);
}  // namespace MemoryInline

namespace Memory {
// Out-of-line copies of the inline fast paths. All may throw AccessViolation.
uint8_t Read8(uint32_t guestAddr);
uint16_t Read16(uint32_t guestAddr);
uint32_t Read32(uint32_t guestAddr);
uint64_t Read64(uint32_t guestAddr);
void Write8(uint32_t guestAddr, uint8_t value);
void Write16(uint32_t guestAddr, uint16_t value);
void Write32(uint32_t guestAddr, uint32_t value);
void Write64(uint32_t guestAddr, uint64_t value);
void WriteFloat32(uint32_t guestAddr, double value);  // stores the single-precision form
// False when the write raised AccessViolation (after its report); never throws.
bool TryWrite32(uint32_t guestAddr, uint32_t value) noexcept;
}  // namespace Memory
