// The write-generation counters and the DMA-style write notice.
#include "memory/guest_ram_writes.h"

#include <algorithm>

namespace GxGuestWrite {
// Counts writes per 64 KiB of canonical guest RAM and passes notices to three replaceable
// listeners. A writer announces, stores its bytes, then notifies, which bumps the counters; a
// cache keeps a GenerationSum and compares it later to detect the write.
std::atomic<uint32_t> g_generations[kGenerationCount];

namespace {
// The default target, restored by installing null, so the notice functions can call without a null
// check.
void NoListener(uint32_t, uint32_t) {}
NoticeListener g_listener = &NoListener;
NoticeListener g_cacheSyncListener = &NoListener;
NoticeListener g_announceListener = &NoListener;
}  // namespace

void BumpGenerations(uint32_t canonical, uint64_t length) {
  if (length == 0 || canonical >= kTrackedEnd) return;
  const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(canonical) + length, kTrackedEnd);
  // Using end - 1 leaves out the page after an exact boundary: 0x10000 bytes at 0x10000 bump
  // counter 1 only.
  for (uint64_t page = canonical >> kGenerationPageShift; page <= (end - 1) >> kGenerationPageShift; ++page) {
    g_generations[page].fetch_add(1, std::memory_order_relaxed);
  }
}

uint64_t GenerationSum(uint32_t canonical, uint64_t length) {
  if (length == 0 || static_cast<uint64_t>(canonical) + length > kTrackedEnd) return kUntracked;
  uint64_t sum = 0;
  const uint64_t last = (static_cast<uint64_t>(canonical) + length - 1) >> kGenerationPageShift;
  for (uint64_t page = canonical >> kGenerationPageShift; page <= last; ++page) {
    sum += g_generations[page].load(std::memory_order_relaxed);
  }
  return std::min(sum, kUntracked - 1);
}

void InstallNoticeListener(NoticeListener listener) { g_listener = listener != nullptr ? listener : &NoListener; }
void InstallCacheSyncListener(NoticeListener listener) {
  g_cacheSyncListener = listener != nullptr ? listener : &NoListener;
}
void InstallAnnounceListener(NoticeListener listener) {
  g_announceListener = listener != nullptr ? listener : &NoListener;
}
}  // namespace GxGuestWrite

void GxAnnounceGuestRamDmaWrite(uint32_t guestAddr, uint32_t length) {
  if (length != 0) GxGuestWrite::g_announceListener(guestAddr, length);
}

void GxNotifyGuestRamDmaWrite(uint32_t guestAddr, uint32_t length) {
  if (length == 0) return;
  GxGuestWrite::g_listener(guestAddr, length);
  // Canonicalizing makes writes through 0x80010000 and 0xC0010000 both count in page 1.
  GxGuestWrite::BumpGenerations(CanonicalizeGxMainRamAddress(guestAddr), length);
}

void GxNotifyGuestCacheRangeSync(uint32_t guestAddr, uint32_t length) {
  if (length != 0) GxGuestWrite::g_cacheSyncListener(guestAddr, length);
}
