// The tables, slow paths and range queries of guest memory over one heap buffer, in place of the memory library.
#include "fake_guest_memory.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "memory/executable_pages.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace MemoryInline {
// These tables have static storage, so each entry starts at zero, and Buffer() later fills the
// single entry for kBase's MiB.
PageTableEntry g_pageTable[kMiBCount];
uintptr_t g_fullPageBias[kMiBCount];
uintptr_t g_fullReadablePageBias[kMiBCount];
uintptr_t g_fullWritablePageBias[kMiBCount];
uintptr_t* g_sparseWritablePageTables[kMiBCount];
uint8_t g_deferredReadCoveredPages[kMiBCount];

namespace {
[[noreturn]] void Unmapped(uint32_t guestAddr, uint64_t byteCount) {
  throw Memory::AccessViolation(guestAddr, byteCount, "no mapped region");
}
}  // namespace

// The slow paths never look at the buffer: an access that reaches one of them throws, and a write
// stores nothing.
uint8_t Read8Slow(uint32_t guestAddr) { Unmapped(guestAddr, 1); }
uint16_t Read16Slow(uint32_t guestAddr) { Unmapped(guestAddr, 2); }
uint32_t Read32Slow(uint32_t guestAddr) { Unmapped(guestAddr, 4); }
uint64_t Read64Slow(uint32_t guestAddr) { Unmapped(guestAddr, 8); }
void Write8Slow(uint32_t guestAddr, uint8_t) { Unmapped(guestAddr, 1); }
void Write16Slow(uint32_t guestAddr, uint16_t) { Unmapped(guestAddr, 2); }
void Write32Slow(uint32_t guestAddr, uint32_t) { Unmapped(guestAddr, 4); }
void Write64Slow(uint32_t guestAddr, uint64_t) { Unmapped(guestAddr, 8); }
}  // namespace MemoryInline

namespace RecompMod {
uint8_t g_executableWriteGuardPages[kGuardPageCount];
}  // namespace RecompMod

namespace {
// The first call allocates the zeroed buffer and enters it in the page tables; later calls return
// the same pointer. Read8 to Write32 below don't call it, so Reset, Load or GetPointer must have
// run before they find a mapping.
uint8_t* Buffer() {
  static const std::unique_ptr<uint8_t[]> buffer = [] {
    auto bytes = std::make_unique<uint8_t[]>(FakeGuestMemory::kBytes);
    using namespace MemoryInline;
    const uint32_t mib = FakeGuestMemory::kBase >> kMiBShift;
    // Bias plus guest address gives the host address plus one: kBase itself yields bytes.get() +
    // 1. The unsigned arithmetic may wrap, which cancels out in that sum.
    const uintptr_t bias = reinterpret_cast<uintptr_t>(bytes.get()) - FakeGuestMemory::kBase + 1;
    g_pageTable[mib] = {bytes.get(), FakeGuestMemory::kBytes};
    g_fullPageBias[mib] = g_fullReadablePageBias[mib] = g_fullWritablePageBias[mib] = bias;
    return bytes;
  }();
  return buffer.get();
}

// The sum is made in 64 bits, so a 32-bit count cannot wrap it. At kBase + kBytes a count of 0
// passes and a count of 1 fails.
bool InBuffer(uint32_t guestAddr, uint64_t byteCount) {
  return guestAddr >= FakeGuestMemory::kBase &&
         uint64_t{guestAddr} - FakeGuestMemory::kBase + byteCount <= FakeGuestMemory::kBytes;
}
}  // namespace

namespace FakeGuestMemory {
uint8_t* Reset() {
  std::memset(Buffer(), 0, kBytes);
  return Buffer();
}

size_t Load(uint32_t guestAddr, const uint8_t* bytes, size_t count) {
  if (!InBuffer(guestAddr, 0)) return 0;
  // Clips to the space left: 20 bytes loaded 16 before the end copy 16. Exactly at the end this is
  // 0.
  const size_t copied = std::min<size_t>(count, kBase + kBytes - guestAddr);
  std::memcpy(Buffer() + (guestAddr - kBase), bytes, copied);
  return copied;
}
}  // namespace FakeGuestMemory

namespace Memory {
bool ContainsSlow(uint32_t guestAddr, uint64_t byteCount) { return InBuffer(guestAddr, byteCount); }

uint8_t* GetPointer(uint32_t guestAddr, uint64_t byteCount) {
  if (!InBuffer(guestAddr, byteCount)) throw AccessViolation(guestAddr, byteCount, "no mapped region");
  return Buffer() + (guestAddr - FakeGuestMemory::kBase);
}
// Vouches for one byte only; a caller that goes further must pass its count to the overload above.
uint8_t* GetPointer(uint32_t guestAddr) { return GetPointer(guestAddr, 1); }

uint8_t Read8(uint32_t guestAddr) { return MemoryInline::Read8(guestAddr); }
uint32_t Read32(uint32_t guestAddr) { return MemoryInline::Read32(guestAddr); }
void Write8(uint32_t guestAddr, uint8_t value) { MemoryInline::Write8(guestAddr, value); }
void Write32(uint32_t guestAddr, uint32_t value) { MemoryInline::Write32(guestAddr, value); }
}  // namespace Memory
