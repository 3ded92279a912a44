// Deferred reads: registration, resolution on first touch and clearing.
#include "memory/deferred_reads.h"

#include <algorithm>
#include <vector>

#include "memory/access_violation.h"
#include "memory/guest_flat.h"
#include "memory/memory_tables.h"

namespace MemoryInline {
namespace {
// Keeps the guest ranges that wait for their first touch and closes the fast read path over them.
// Registering adds an entry, marks its MiBs as covered and protects its range; a touch takes the
// overlapping entries out, opens their ranges again and then runs their materialisers. List,
// tables and protection change together under DeferredReadMutex().
struct DeferredRead {
  uint64_t token;
  uint32_t base;
  uint64_t size;
  Memory::DeferredReadMaterializer materializer;
  void* user;
};

std::vector<DeferredRead>& DeferredReads() {
  static std::vector<DeferredRead> reads;
  return reads;
}

// Zero means "nothing registered" to callers, so the counter skips it on wrapping. The counter has
// no lock of its own; the registering caller holds the mutex.
uint64_t TakeToken() {
  static uint64_t token = 1;
  const uint64_t taken = token++;
  if (token == 0) token = 1;
  return taken;
}

uint32_t FirstMiB(uint32_t base) { return base >> kMiBShift; }
// Inclusive, hence the -1: 1 MiB at 0x80000000 ends at 0x800FFFFF and stays in one slot. The size
// must not be 0.
uint32_t LastMiB(uint32_t base, uint64_t size) { return static_cast<uint32_t>((base + size - 1) >> kMiBShift); }

// Tables work by whole MiB, so even a read of a few bytes takes its entire MiB off the readable
// table.
void Cover(const DeferredRead& read) {
  for (uint32_t mib = FirstMiB(read.base); mib <= LastMiB(read.base, read.size); ++mib) {
    StoreEntry(g_fullReadablePageBias[mib], uintptr_t{0});
    StoreEntry(g_deferredReadCoveredPages[mib], uint8_t{1});
  }
}

// Recomputes coverage of the MiBs the removed reads touched; DeferredReadMutex() held.
void Recover(const std::vector<DeferredRead>& removed) {
  std::vector<uint32_t> mibs;
  for (const DeferredRead& read : removed) {
    for (uint32_t mib = FirstMiB(read.base); mib <= LastMiB(read.base, read.size); ++mib) mibs.push_back(mib);
  }
  std::sort(mibs.begin(), mibs.end());
  mibs.erase(std::unique(mibs.begin(), mibs.end()), mibs.end());
  for (const uint32_t mib : mibs) {
    // A MiB may still hold another waiting read. The removed ones must already be off the list, or
    // they would count as coverage here.
    const bool covered = std::any_of(DeferredReads().begin(), DeferredReads().end(), [&](const DeferredRead& read) {
      return FirstMiB(read.base) <= mib && mib <= LastMiB(read.base, read.size);
    });
    StoreEntry(g_deferredReadCoveredPages[mib], static_cast<uint8_t>(covered ? 1 : 0));
    StoreEntry(g_fullReadablePageBias[mib], covered ? uintptr_t{0} : LoadEntry(g_fullPageBias[mib]));
  }
}
}  // namespace

std::mutex& DeferredReadMutex() {
  static std::mutex mutex;
  return mutex;
}

bool ResolveDeferredReads(uint32_t guestAddr, uint64_t byteCount) {
  std::vector<DeferredRead> taken;
  {
    std::lock_guard lock(DeferredReadMutex());
    std::vector<DeferredRead>& reads = DeferredReads();
    // Widened to 64 bits, so an access ending at the top of guest space does not wrap to 0.
    const uint64_t end = static_cast<uint64_t>(guestAddr) + byteCount;
    auto overlaps = [&](const DeferredRead& read) { return read.base < end && guestAddr < read.base + read.size; };
    for (const DeferredRead& read : reads) {
      if (overlaps(read)) taken.push_back(read);
    }
    if (taken.empty()) return true;
    reads.erase(std::remove_if(reads.begin(), reads.end(), overlaps), reads.end());
    for (const DeferredRead& read : taken) GuestFlat::UnprotectDeferredRange(read.base, read.size);
    Recover(taken);
  }
  // Runs with the mutex released, so a materialiser can register or resolve reads without
  // deadlocking. Its own entry is already gone, so touching its range does not start it again.
  for (const DeferredRead& read : taken) {
    if (!read.materializer(read.user)) {
      throw Memory::AccessViolation(guestAddr, byteCount, "deferred read materialization failed");
    }
  }
  return true;
}

void ApplyDeferredReadCoverage() {
  std::lock_guard lock(DeferredReadMutex());
  for (const DeferredRead& read : DeferredReads()) Cover(read);
}
}  // namespace MemoryInline

namespace Memory {
uint64_t RegisterDeferredRead(uint32_t guestBase, uint64_t byteCount, DeferredReadMaterializer materializer,
                              void* user) {
  // The sum is 64-bit, so a range ending exactly at the limit is still accepted.
  if (byteCount == 0 || materializer == nullptr || guestBase + byteCount > GuestFlat::kGuestSpaceBytes) return 0;
  std::lock_guard lock(MemoryInline::DeferredReadMutex());
  const MemoryInline::DeferredRead read{MemoryInline::TakeToken(), guestBase, byteCount, materializer, user};
  MemoryInline::DeferredReads().push_back(read);
  MemoryInline::Cover(read);
  GuestFlat::ProtectDeferredRange(guestBase, byteCount);
  return read.token;
}

void ClearDeferredReads() {
  std::lock_guard lock(MemoryInline::DeferredReadMutex());
  std::vector<MemoryInline::DeferredRead> removed;
  // Emptying the list first lets Recover find no coverage left and reopen the MiBs.
  removed.swap(MemoryInline::DeferredReads());
  for (const auto& read : removed) GuestFlat::UnprotectDeferredRange(read.base, read.size);
  MemoryInline::Recover(removed);
}
}  // namespace Memory
