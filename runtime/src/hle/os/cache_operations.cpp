// Cache and locked-cache operations in 64-bit range arithmetic, with the write notice to the GX bridge.
#include "hle/os/cache_operations.h"

#include <cstring>

#include "cpu/cpu_context.h"
#include "memory/guest_ram_writes.h"
#include "hle/os/os_log.h"
#include "logging/log_line.h"
#include "memory/access_violation.h"
#include "memory/memory_regions.h"

namespace {
// Replaces guest cache routines with their visible effects on guest memory. Range operations touch
// no data and only tell the GX bridge which 32-byte lines to look at again. Zeroing and
// locked-cache copies first resolve their host pointers, then announce the write, change the
// memory and finally notify the bridge. A memory fault ends an operation before any byte changes,
// and the notice is then left out.
constexpr uint64_t kLineMask = ~uint64_t{31};
// The highest end that can be rounded up to a line and still fit 32 bits: 0xFFFFFFE1 would round
// to 0x100000000.
constexpr uint64_t kRangeEndLimit = 0xFFFFFFE0;
constexpr uint32_t kBlockBytes = 32;
constexpr uint32_t kFullBlockTransfer = 128;
// Lines of one kind after which it goes quiet: a game that flushes a bad range every frame would flood the log.
constexpr int32_t kWarningsPerSite = 32;
// The counters are shared, not kept per routine: all range operations use up the first, and copies
// and zeroing use up the second.
CappedLog g_outsideRangeLog, g_memoryFaultLog;

void DcRangeOp(const char* name, uint32_t guestAddr, uint32_t length) {
  if (length == 0) return;
  const uint64_t end64 = uint64_t{guestAddr} + length;
  // Widens the range to whole lines. Address 0x80001010 with length 0x20 ends at 0x80001030, so it
  // becomes 0x80001000 to 0x80001040, a size of 0x40.
  const uint64_t start = guestAddr & kLineMask;
  const uint64_t end = (end64 + 31) & kLineMask;
  // A range that reaches past the limit is dropped without a log line, unlike one outside guest
  // memory.
  if (end <= start || end64 > kRangeEndLimit) return;
  const uint64_t size = end - start;
  if (Memory::Contains(static_cast<uint32_t>(start), size)) {
    GxNotifyGuestCacheRangeSync(static_cast<uint32_t>(start), static_cast<uint32_t>(size));
    GxNotifyGuestRamDmaWrite(static_cast<uint32_t>(start), static_cast<uint32_t>(size));
    return;
  }
  if (g_outsideRangeLog.Allows(kWarningsPerSite)) {
    OsLog("{}: range 0x{:x} len=0x{:x} outside guest memory; skipping", name, start, size);
  }
}

// Copies inside guest memory, overlap-safe, announced; false after a guest memory fault, with nothing copied.
bool CopyGuestRange(uint32_t dst, uint32_t src, uint32_t length, const char* name) {
  if (length == 0) return true;
  try {
    // Both pointers are resolved before the announcement, so a bad source can't leave an announced
    // write that never happens.
    uint8_t* to = Memory::GetPointer(dst, length);
    const uint8_t* from = Memory::GetPointer(src, length);
    GxAnnounceGuestRamDmaWrite(dst, length);
    std::memmove(to, from, length);
    return true;
  } catch (const Memory::AccessViolation& error) {
    if (g_memoryFaultLog.Allows(kWarningsPerSite)) {
      OsLog("{}: memory access failed @0x{:x} len=0x{:x} ({})", name, error.address, length, error.reason);
    }
    return false;
  }
}

void BlockTransfer(CpuContext* ctx, const char* name) {
  // Only the low 7 bits count. A value of 5 copies 160 bytes, while 0 and 0x80 both give zero and
  // so copy the full 128 blocks, 4096 bytes.
  const uint32_t blocks = ctx->r[5] & 0x7F;
  const uint32_t length = (blocks == 0 ? kFullBlockTransfer : blocks) * kBlockBytes;
  if (CopyGuestRange(ctx->r[3], ctx->r[4], length, name)) GxNotifyGuestRamDmaWrite(ctx->r[3], length);
}
}  // namespace

void ResetCacheOperationWarnings() {
  // Setting the call counts back to zero reopens both warning quotas.
  for (CappedLog* log : {&g_outsideRangeLog, &g_memoryFaultLog}) log->calls = 0;
}

extern "C" {
void DCInvalidateRange_800460b0(uint32_t guestAddr, uint32_t length) {
  DcRangeOp("DCInvalidateRange_800460b0", guestAddr, length);
}
void DCFlushRange_800460e0(uint32_t guestAddr, uint32_t length) {
  DcRangeOp("DCFlushRange_800460e0", guestAddr, length);
}
void DCStoreRange_80046110(uint32_t guestAddr, uint32_t length) {
  DcRangeOp("DCStoreRange_80046110", guestAddr, length);
}
void DCFlushRangeNoSync_80046140(uint32_t guestAddr, uint32_t length) {
  DcRangeOp("DCFlushRangeNoSync_80046140", guestAddr, length);
}
void DCStoreRangeNoSync_80046170(uint32_t guestAddr, uint32_t length) {
  DcRangeOp("DCStoreRangeNoSync_80046170", guestAddr, length);
}

void DCZeroRange_HLE_800461a0(CpuContext* ctx) {
  const uint32_t length = ctx->r[4];
  // Needed before the rounding below, which would turn a zero length at an unaligned address into
  // one whole line and erase it.
  if (length == 0) return;
  const uint32_t guestAddr = ctx->r[3];
  const uint32_t start = guestAddr & ~31u;
  // In 64 bits: a length near 4 GiB must fail as a whole, not wrap to a few lines.
  const uint64_t size = (uint64_t{length} + (guestAddr & 31) + 31) & kLineMask;
  try {
    // Checks the whole rounded range at once, so a range that is only partly valid is not zeroed
    // in part.
    uint8_t* host = Memory::GetPointer(start, size);
    GxAnnounceGuestRamDmaWrite(start, static_cast<uint32_t>(size));
    std::memset(host, 0, size);
  } catch (const Memory::AccessViolation& error) {
    if (g_memoryFaultLog.Allows(kWarningsPerSite)) {
      OsLog("DCZeroRange: memory access failed @0x{:x} len=0x{:x} ({})", error.address, size, error.reason);
    }
    return;
  }
  GxNotifyGuestRamDmaWrite(start, static_cast<uint32_t>(size));
}

void LCLoadBlocks_HLE_80046380(CpuContext* ctx) { BlockTransfer(ctx, "LCLoadBlocks"); }
void LCStoreBlocks_HLE_800463b0(CpuContext* ctx) { BlockTransfer(ctx, "LCStoreBlocks"); }

void LCStoreData_HLE_800463e0(CpuContext* ctx) {
  const uint32_t length = ctx->r[5];
  // An empty copy also reports success, so the length is tested to avoid a notice for zero bytes.
  if (CopyGuestRange(ctx->r[3], ctx->r[4], length, "LCStoreData") && length != 0) {
    GxNotifyGuestRamDmaWrite(ctx->r[3], length);
  }
  // Rounds up to 4 KiB units: 1 and 4096 give 1, 4097 gives 2. It comes last because it overwrites
  // the destination in r3, and it is set even when the copy failed.
  ctx->r[3] = (length + 4095) >> 12;
}

void LCQueueLength_HLE_80046480(CpuContext* ctx) { ctx->r[3] = 0; }
// Copies finish before their call returns, so there is nothing to wait for and the registers stay
// as they are.
void LCQueueWait_HLE_80046490(CpuContext*) {}
void Cache_Maintenance_Stub() {}
}
