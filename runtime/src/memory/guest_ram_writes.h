// Guest RAM written by something other than guest stores (disc reads, cache operations, the renderer's
// write-back): the per-64 KiB write generations that caches compare, and the notices the GX bridge turns into
// dirty texture and palette objects.
#pragma once

#include <atomic>
#include <cstdint>

#include "memory/main_ram.h"

// Before such a write's stores: the installed listener makes whatever the GPU still has on its way into
// [guestAddr, guestAddr + length) land nowhere (the GX bridge drops its EFB copies there), so no late read-back
// lands over the new bytes. Guest thread only; length 0 does nothing.
void GxAnnounceGuestRamDmaWrite(uint32_t guestAddr, uint32_t length);
// After the write's stores. Guest thread only; length 0 does nothing. Notifies the installed listener, then bumps
// the generations.
void GxNotifyGuestRamDmaWrite(uint32_t guestAddr, uint32_t length);
// The CPU's cache lines over [guestAddr, guestAddr + length) are invalidated or written back, so it reads RAM
// there next: the installed listener first puts what the GPU still owes that range into it (the GX bridge's EFB
// copies). Guest thread only; length 0 does nothing.
void GxNotifyGuestCacheRangeSync(uint32_t guestAddr, uint32_t length);

// Main-RAM addresses in physical form: the cached and uncached mirrors of MEM1 and MEM2 fold onto
// 0x00000000-0x017FFFFF and 0x10000000-0x17FFFFFF; every other address stays as it is.
constexpr uint32_t CanonicalizeGxMainRamAddress(uint32_t guestAddr) {
  for (const MainRam::Bank& bank : MainRam::kBanks) {
    if (guestAddr - bank.cached < bank.byteCount) return guestAddr - bank.cached + bank.physical;
    if (guestAddr - bank.uncached < bank.byteCount) return guestAddr - bank.uncached + bank.physical;
  }
  return guestAddr;
}

// The cached mirror of a canonical main-RAM address (the view the renderer's host ranges cover); other addresses
// stay as they are.
constexpr uint32_t CachedGxMainRamAddress(uint32_t canonical) {
  for (const MainRam::Bank& bank : MainRam::kBanks) {
    if (canonical - bank.physical < bank.byteCount) return canonical - bank.physical + bank.cached;
  }
  return canonical;
}

namespace GxGuestWrite {
inline constexpr uint32_t kGenerationPageShift = 16;
inline constexpr uint32_t kTrackedEnd = 0x18000000;  // canonical addresses below this have a counter
inline constexpr uint32_t kGenerationCount = kTrackedEnd >> kGenerationPageShift;

// One counter per 64 KiB of canonical address space; they only grow (wrapping at 2^32).
extern std::atomic<uint32_t> g_generations[kGenerationCount];

// Bumps the counters of every page of [canonical, canonical + length) below kTrackedEnd.
void BumpGenerations(uint32_t canonical, uint64_t length);

// The sum of the counters of every page of [canonical, canonical + length), capped at kUntracked - 1;
// kUntracked for an empty range or one that reaches past kTrackedEnd. Any change of the sum means a write.
inline constexpr uint64_t kUntracked = ~0ull;
uint64_t GenerationSum(uint32_t canonical, uint64_t length);

// Told of every notice before the generations move (the GX bridge marks its objects dirty). None by default.
using NoticeListener = void (*)(uint32_t guestAddr, uint32_t length);
void InstallNoticeListener(NoticeListener listener);
// Told of every cache-range sync. None by default.
void InstallCacheSyncListener(NoticeListener listener);
// Told of every announced write. None by default.
void InstallAnnounceListener(NoticeListener listener);
}  // namespace GxGuestWrite
