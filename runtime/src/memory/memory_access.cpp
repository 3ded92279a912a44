// Table-form accessors out of line: the slow paths, the fallbacks of translated code and the
// rebuild of the derived fast tables.
#include <bit>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "memory/deferred_reads.h"
#include "memory/gather_pipe.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "memory/running_code.h"

namespace MemoryInline {
namespace {
using SparseTable = std::unique_ptr<uintptr_t[]>;

// Owns the arrays that g_sparseWritablePageTables points at, one slot per MiB. The global table
// holds plain pointers, so a slot may be freed or replaced only together with the pointer
// published for the same MiB.
std::vector<SparseTable>& SparseWritablePageTableStorage() {
  static std::vector<SparseTable> storage(kMiBCount);
  return storage;
}

// Both texts end in the same exception. The active value is the translated address reported by the
// installed running-code source, and is 0 when no guest code is known to run.
[[noreturn]] void ThrowMmioRead(uint32_t guestAddr, uint64_t byteCount) {
  const char* what = IsGatherPipe(guestAddr) ? "GPU FIFO read blocked (the gather pipe is write-only)"
                                             : "MMIO read blocked (non-GPU)";
  throw Memory::AccessViolation(
      guestAddr, byteCount,
      fmt::format("{}; add HLE for this device instead of answering zero (active=0x{:X})", what,
                  Memory::CurrentRunningCode().translatedAddress));
}

template <typename T>
T ReadSlowBits(uint32_t guestAddr) {
  // MMIO is refused first, so device addresses reach neither the deferred-read code nor pointer
  // resolution.
  if (IsMmio(guestAddr)) ThrowMmioRead(guestAddr, sizeof(T));
  // Deferred reads touching the range are resolved before the copy below; the other way round, the
  // copy could return bytes from before the resolution.
  ResolveDeferredReads(guestAddr, sizeof(T));
  T raw;
  // memcpy puts no alignment demand on the guest address, and GetPointer throws when no region
  // holds all sizeof(T) bytes.
  std::memcpy(&raw, Memory::GetPointer(guestAddr, sizeof(T)), sizeof(T));
  return ByteSwap(raw);
}

// The part of every write slow path after gather-pipe forwarding.
template <typename T>
void WriteSlowBits(uint32_t guestAddr, T bits) {
  // Callers must have forwarded gather-pipe addresses already, because a store that gets here can
  // end only in RAM, in a veto or in an exception.
  if (IsMmio(guestAddr)) throw Memory::AccessViolation(guestAddr, sizeof(T), "MMIO write blocked (non-GPU)");
  // The veto receives the value in its unswapped form. When it returns true the store is dropped
  // silently: no exception is thrown and no memory changes here.
  if (Memory::VetoExecutableWrite(guestAddr, sizeof(T), bits)) return;
  const T swapped = ByteSwap(bits);
  std::memcpy(Memory::GetPointer(guestAddr, sizeof(T)), &swapped, sizeof(T));
}
}  // namespace

uint8_t Read8Slow(uint32_t guestAddr) { return ReadSlowBits<uint8_t>(guestAddr); }
uint16_t Read16Slow(uint32_t guestAddr) { return ReadSlowBits<uint16_t>(guestAddr); }
uint32_t Read32Slow(uint32_t guestAddr) { return ReadSlowBits<uint32_t>(guestAddr); }
uint64_t Read64Slow(uint32_t guestAddr) { return ReadSlowBits<uint64_t>(guestAddr); }
// The swap happens on the integer image, and bit_cast then reinterprets it without a numeric
// conversion, so NaN payloads are not altered by arithmetic.
float ReadFloat32Slow(uint32_t guestAddr) { return std::bit_cast<float>(ReadSlowBits<uint32_t>(guestAddr)); }
double ReadFloat64Slow(uint32_t guestAddr) { return std::bit_cast<double>(ReadSlowBits<uint64_t>(guestAddr)); }

void Write8Slow(uint32_t guestAddr, uint8_t value) {
  if (IsGatherPipe(guestAddr)) return GX_HLE_FIFO_Write8(value);
  WriteSlowBits(guestAddr, value);
}

void Write16Slow(uint32_t guestAddr, uint16_t value) {
  if (IsGatherPipe(guestAddr)) return GX_HLE_FIFO_Write16(value);
  WriteSlowBits(guestAddr, value);
}

void Write32Slow(uint32_t guestAddr, uint32_t value) {
  if (IsGatherPipe(guestAddr)) return GX_HLE_FIFO_Write32(value);
  WriteSlowBits(guestAddr, value);
}

void Write64Slow(uint32_t guestAddr, uint64_t value) {
  if (IsGatherPipe(guestAddr)) {
    // The high word goes first, matching the order of the bytes in big-endian memory:
    // 0x1122334455667788 is sent as 0x11223344, then 0x55667788.
    GX_HLE_FIFO_Write32(static_cast<uint32_t>(value >> 32));
    GX_HLE_FIFO_Write32(static_cast<uint32_t>(value));
    return;
  }
  WriteSlowBits(guestAddr, value);
}

void WriteFloat32Slow(uint32_t guestAddr, double value) {
  // The double is narrowed once, before the destination is chosen, so the gather pipe and memory
  // receive the same 32-bit pattern.
  const uint32_t bits = SingleStoreBits(value);
  if (IsGatherPipe(guestAddr)) return GX_HLE_FIFO_WriteFloat(std::bit_cast<float>(bits));
  WriteSlowBits(guestAddr, bits);
}

void WriteFloat64Slow(uint32_t guestAddr, double value) {
  if (IsGatherPipe(guestAddr)) return GX_HLE_FIFO_WriteFloat(static_cast<float>(value));
  WriteSlowBits(guestAddr, std::bit_cast<uint64_t>(value));
}

template <typename T>
T ReadResolvedFallback(uint32_t guestAddr) {
  return ReadBig<T>(guestAddr);
}
template <typename T>
void WriteResolvedFallback(uint32_t guestAddr, T value) {
  WriteBig<T>(guestAddr, value);
}
// The template bodies are in this source file, so callers elsewhere can link only to the widths
// instantiated here. A new width needs its own line for both the read and the write.
template uint8_t ReadResolvedFallback<uint8_t>(uint32_t);
template uint16_t ReadResolvedFallback<uint16_t>(uint32_t);
template uint32_t ReadResolvedFallback<uint32_t>(uint32_t);
template uint64_t ReadResolvedFallback<uint64_t>(uint32_t);
template void WriteResolvedFallback<uint8_t>(uint32_t, uint8_t);
template void WriteResolvedFallback<uint16_t>(uint32_t, uint16_t);
template void WriteResolvedFallback<uint32_t>(uint32_t, uint32_t);
template void WriteResolvedFallback<uint64_t>(uint32_t, uint64_t);

float ReadResolvedFallbackFloat32(uint32_t guestAddr) { return ReadFloat32(guestAddr); }
double ReadResolvedFallbackFloat64(uint32_t guestAddr) { return ReadFloat64(guestAddr); }
void WriteResolvedFallbackFloat32(uint32_t guestAddr, double value) { WriteFloat32(guestAddr, value); }
void WriteResolvedFallbackFloat64(uint32_t guestAddr, double value) { WriteFloat64(guestAddr, value); }

void ClearTablesLocked() {
  for (size_t i = 0; i < kMiBCount; ++i) {
    StoreEntry(g_pageTable[i].host, static_cast<uint8_t*>(nullptr));
    StoreEntry(g_pageTable[i].length, 0u);
    StoreEntry(g_fullPageBias[i], uintptr_t{0});
    StoreEntry(g_fullReadablePageBias[i], uintptr_t{0});
    StoreEntry(g_fullWritablePageBias[i], uintptr_t{0});
    StoreEntry(g_sparseWritablePageTables[i], static_cast<uintptr_t*>(nullptr));
    // Zero means no deferred read covers the MiB. With the host pointer also null, PeekByte then
    // answers nullopt from the page table instead.
    StoreEntry(g_deferredReadCoveredPages[i], uint8_t{0});
    // The owner is released after the published pointer has been nulled, so the global table never
    // holds the address of a freed array.
    SparseWritablePageTableStorage()[i].reset();
  }
}

// Everything here derives from g_fullPageBias and the guard bitmaps, neither of which is changed,
// so the rebuild can be repeated whenever the guards change.
void RefreshFastPathTables() {
  std::vector<SparseTable>& storage = SparseWritablePageTableStorage();
  for (size_t mib = 0; mib < kMiBCount; ++mib) {
    const uintptr_t full = LoadEntry(g_fullPageBias[mib]);
    const bool guarded = RecompMod::g_executableWriteGuardCoarsePages[mib] != 0;
    StoreEntry(g_fullReadablePageBias[mib], full);
    StoreEntry(g_deferredReadCoveredPages[mib], uint8_t{0});
    StoreEntry(g_sparseWritablePageTables[mib], static_cast<uintptr_t*>(nullptr));
    // Taking the old array out of its slot keeps it alive until this iteration ends, which is
    // after its published pointer was nulled. It is then freed on every path, including the
    // continue below.
    SparseTable previous = std::move(storage[mib]);
    // One guarded page is enough to take the direct write path from the whole MiB; the per-page
    // table below gives it back to the unguarded pages.
    StoreEntry(g_fullWritablePageBias[mib], guarded ? uintptr_t{0} : full);
    if (!guarded || full == 0) continue;
    // The array starts uninitialised, so the loop must fill all 256 entries before the pointer is
    // published.
    SparseTable table(new uintptr_t[kPagesPerMiB]);
    size_t guardedPages = 0;
    for (size_t page = 0; page < kPagesPerMiB; ++page) {
      const bool pageGuarded = RecompMod::g_executableWriteGuardPages[mib * kPagesPerMiB + page] != 0;
      // Each unguarded page repeats the MiB's bias unchanged, because a bias is added to the full
      // guest address and not to an offset within the page.
      table[page] = pageGuarded ? 0 : full;
      guardedPages += pageGuarded ? 1 : 0;
    }
    // Only a mixed MiB gets a table: with 3 guarded pages, 253 entries hold the bias and 3 hold 0.
    // If all 256 are guarded, the table would be nothing but zeros. If none is, although the
    // coarse flag is set, the MiB keeps a zero write bias and no table.
    if (guardedPages != 0 && guardedPages != kPagesPerMiB) {
      StoreEntry(g_sparseWritablePageTables[mib], table.get());
      // Moving the unique_ptr does not move the array, so the address published just above stays
      // valid.
      storage[mib] = std::move(table);
    }
  }
  // This has to come last: the loop has reset each readable bias to the full bias and each
  // coverage flag to 0, which would undo coverage applied earlier.
  ApplyDeferredReadCoverage();
}
}  // namespace MemoryInline

namespace Memory {
uint8_t Read8(uint32_t guestAddr) { return MemoryInline::Read8(guestAddr); }
uint16_t Read16(uint32_t guestAddr) { return MemoryInline::Read16(guestAddr); }
uint32_t Read32(uint32_t guestAddr) { return MemoryInline::Read32(guestAddr); }
uint64_t Read64(uint32_t guestAddr) { return MemoryInline::Read64(guestAddr); }
void Write8(uint32_t guestAddr, uint8_t value) { MemoryInline::Write8(guestAddr, value); }
void Write16(uint32_t guestAddr, uint16_t value) { MemoryInline::Write16(guestAddr, value); }
void Write32(uint32_t guestAddr, uint32_t value) { MemoryInline::Write32(guestAddr, value); }
void Write64(uint32_t guestAddr, uint64_t value) { MemoryInline::Write64(guestAddr, value); }
void WriteFloat32(uint32_t guestAddr, double value) { MemoryInline::WriteFloat32(guestAddr, value); }

// True means that no exception arrived, not that memory changed, since a vetoed executable write
// also returns normally. An unmapped address still goes through the unresolved-pointer report
// before false is returned. Any exception other than AccessViolation aborts the process.
bool TryWrite32(uint32_t guestAddr, uint32_t value) noexcept {
  try {
    MemoryInline::Write32(guestAddr, value);
    return true;
  } catch (const AccessViolation&) {
    return false;
  } catch (...) {
    std::abort();
  }
}
}  // namespace Memory
