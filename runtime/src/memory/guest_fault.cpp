// Host faults inside the flat guest space: deferred reads, guarded executable pages, the MMIO
// window and zero-filled blocks for unmapped guest space; the counters and their summary.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string_view>

#include "fatal/fatal_path_hooks.h"
#include "fatal/runtime_crash.h"
#include "memory/executable_pages.h"
#include "memory/access_violation.h"
#include "memory/deferred_reads.h"
#include "memory/guest_flat.h"
#include "memory/guest_flat_state.h"
#include "memory/memory.h"
#include "memory/running_code.h"

namespace GuestFlat {
namespace {
// Works out what a host fault inside the flat guest view means, then either opens the page so that
// the access can go on or ends the process with a report. HandleAccessViolation tries deferred
// ranges, protected executable pages, the MMIO window and unmapped blocks in that order, and the
// first that claims the address settles it. The resolvers share State() under StateMutex() and let
// go of it before they call materialisers, the veto or the report.
constexpr uint32_t kDumpedUnmappedBlocks = 16;

std::atomic<uint32_t> g_countMmio{0};
std::atomic<uint32_t> g_countEfb{0};
std::atomic<uint32_t> g_countXGuard{0};
std::atomic<uint32_t> g_countUnmapped{0};
std::atomic<uint32_t> g_countUnmappedRegions{0};

const char* AccessName(bool write) { return write ? "write" : "read"; }

void ReportUnmappedCommit(uint32_t guestAddr, uint32_t block, bool write, uint32_t blockCount) {
  const Memory::RunningCode code = Memory::CurrentRunningCode();
  std::string line = fmt::format(
      "[memory] WARNING unmapped guest touch: no mapped region for 0x{:08X} ({}); committed zero-filled block "
      "0x{:X}-0x{:X} active=0x{:X}",
      guestAddr, AccessName(write), block, static_cast<uint64_t>(block) + kBlockBytes,
      code.translatedAddress);
  // Without a context there are no guest registers to show, so the line ends at the active
  // address.
  if (code.context != nullptr) line += fmt::format(" pc=0x{:X} lr=0x{:X} r1=0x{:X}", code.pc, code.lr, code.gpr[1]);
  fmt::print(stderr, "{} region#{}\n", line, blockCount);
  // Blocks 1 to 16 get a full dump; the sixteenth also announces that later ones log a single
  // line.
  if (code.context != nullptr && blockCount <= kDumpedUnmappedBlocks) {
    fmt::print(stderr, "[memory] ===== DUMPING CPU STATE (unmapped touch) =====\n");
    RuntimeCrash::DumpCpuState(code.context);
    if (blockCount == kDumpedUnmappedBlocks) {
      fmt::print(stderr,
                 "[memory] further unmapped commits log the one-line record only; the shutdown summary reports the "
                 "totals.\n");
    }
  }
  std::fflush(stderr);
}

[[noreturn]] void ReportFatalGuestFault(std::string_view kind, uint32_t guestAddr, bool write,
                                        std::string_view detail) {
  // Flushes line by line, so what is already printed survives if a later step, such as the
  // register dump, fails.
  auto line = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  line(fmt::format("[memory] FATAL {}\n", kind));
  line(fmt::format("  guest address: 0x{:08X}\n", guestAddr));
  line(fmt::format("  access:        {}\n", AccessName(write)));
  line("  access size:   unknown (not recoverable from the fault record)\n");
  const Memory::RunningCode code = Memory::CurrentRunningCode();
  line(fmt::format("  active func:   0x{:X}\n", code.translatedAddress));
  line(fmt::format("  detail:        {}\n", detail));
  if (code.context != nullptr) {
    line(fmt::format("  guest pc:      0x{:x} lr=0x{:x}\n", code.pc, code.lr));
    RuntimeCrash::DumpCpuState(code.context);
  }
  RuntimeCrash::AbortAfterFatalReport(
      kind, fmt::format("The game stopped because translated code performed a forbidden guest memory access at "
                        "0x{:X}.\n\n{}",
                        guestAddr, detail));
}

// Each branch ends the process; they differ only in the explanation. The counter goes up first,
// though the report that follows does not return.
[[noreturn]] void ReportMmioFault(uint32_t guestAddr, bool write) {
  g_countMmio.fetch_add(1);
  // The mask ignores the low byte and address bits 25, 28 and 29. So 0xCC008010 counts as the
  // gather pipe, as does 0xCE008000, while 0xCC006000 does not.
  const bool gatherPipe = (guestAddr & 0xCDFFFF00) == 0xCC008000;
  if (!write && !gatherPipe) {
    ReportFatalGuestFault("MMIO read blocked (non-GPU)", guestAddr, write,
                          "Hardware registers have no backing store. Answering zero would hang the caller in a "
                          "status poll instead of reporting the gap; add HLE for this device.");
  }
  if (!write) {
    ReportFatalGuestFault("GPU FIFO read blocked", guestAddr, write,
                          "The gather pipe is write-only; nothing can be read back from it. The guest code that "
                          "issued this load needs GX HLE, not a memory access.");
  }
  if (!gatherPipe) {
    ReportFatalGuestFault("MMIO write blocked (non-GPU)", guestAddr, write,
                          "Hardware registers have no backing store. Add HLE for this device instead of letting "
                          "the write land.");
  }
  ReportFatalGuestFault("GPU FIFO write reached the flat memory path", guestAddr, write,
                        "Gather-pipe stores must be lowered to GX_HLE_FIFO_Write*; the written value cannot be "
                        "recovered from a fault. Fix the translator lowering for this store.");
}

// A deferred range touched through the flat view; false when none holds the address.
bool ResolveDeferredFault(uint32_t guestAddr, bool write) {
  std::unique_lock lock(StateMutex());
  std::vector<GuardedRange>& ranges = State().deferredRanges;
  const auto found = std::find_if(ranges.begin(), ranges.end(), [&](const GuardedRange& range) {
    // Protection works on whole pages, so a neighbour of the range can fault too. With 4 KiB
    // pages, a range from 0x1010 to 0x1020 claims 0x1000 to 0x1FFF.
    return RoundDownPage(range.start) <= guestAddr && guestAddr < RoundUpPage(range.end);
  });
  if (found == ranges.end()) return false;
  // Both bounds are copied out now, because erasing the entry invalidates `found`.
  const uint64_t start = RoundDownPage(found->start);
  const uint64_t end = RoundUpPage(found->end);
  ranges.erase(found);
  // The pages open before the fill, so that the materialiser's own writes to them do not come back
  // here as faults.
  RestorePagesLocked(static_cast<uint32_t>(start / platform::kPageBytes), end / platform::kPageBytes);
  // ResolveDeferredReads calls back into GuestFlat to lift protection, so the state lock is not
  // held across it.
  lock.unlock();
  g_countEfb.fetch_add(1);
  try {
    // Asks for the whole opened span and not just the faulting address: other deferred reads on
    // these pages would no longer fault on their own.
    MemoryInline::ResolveDeferredReads(static_cast<uint32_t>(start), end - start);
  } catch (const Memory::AccessViolation& error) {
    // No language exception can leave a fault: a failed fill stops the process with its report.
    ReportFatalGuestFault(error.reason, guestAddr, write, error.what());
  }
  return true;
}

// A write to a write-protected executable page; false when the page is not protected.
bool ResolveExecutableFault(uint32_t guestAddr) {
  const uint32_t page = guestAddr >> 12;
  {
    std::lock_guard lock(StateMutex());
    // The lock ends with this scope, so the veto, which may stop the process, runs without it.
    if (!IsExecutableProtectedLocked(page)) return false;
  }
  g_countXGuard.fetch_add(1);
  // The handler knows only the address and the direction of the access, so width 1 and value 0 are
  // passed in their place.
  Memory::VetoExecutableWrite(guestAddr, 1, 0);
  std::lock_guard lock(StateMutex());
  // Lifted for the whole 4 KiB page and not set again here, so further writes to it no longer take
  // this path.
  State().executableProtectedPages[page] = 0;
  RestorePagesLocked(page, page + 1);
  return true;
}

bool ResolveUnmappedFault(uint32_t guestAddr, bool write) {
  // Rounds down to 64 KiB: 0x80123456 belongs to block 0x80120000.
  const uint32_t block = guestAddr & 0xFFFF0000;
  std::unique_lock lock(StateMutex());
  BlockState& state = State().blocks[block / kBlockBytes];
  if (state == BlockState::View) {
    // A mapped block whose protection another thread lifted meanwhile: no unmapped touch; retry when the page
    // now allows the access.
    const uint32_t page = guestAddr >> 12;
    return !IsDeferredProtectedLocked(guestAddr) && !(write && IsExecutableProtectedLocked(page));
  }
  g_countUnmapped.fetch_add(1);
  // Another thread committed the block between this fault and the lock. The touch is counted but
  // no new region is, which is why the two unmapped counters can differ.
  if (state == BlockState::Committed) return true;
  int error = 0;
  // On failure the state stays as it was, so the block is not taken for committed later.
  if (!platform::Protect(kFlatBase + block, kBlockBytes, platform::Access::ReadWrite, &error)) return false;
  state = BlockState::Committed;
  // Formatting and dumping are slow, so other faulting threads need not wait for them.
  lock.unlock();
  // fetch_add gives the old count, so the added 1 numbers the first region 1.
  ReportUnmappedCommit(guestAddr, block, write, g_countUnmappedRegions.fetch_add(1) + 1);
  return true;
}
}  // namespace

bool HandleAccessViolation(uintptr_t hostAddr, bool write) {
  // Addresses outside the flat view are declined before the subtraction below, whose result
  // therefore fits in 32 bits.
  if (hostAddr == 0 || !IsActive() || hostAddr < kFlatBase || hostAddr - kFlatBase >= kGuestSpaceBytes) return false;
  const uint32_t guestAddr = static_cast<uint32_t>(hostAddr - kFlatBase);
  if (ResolveDeferredFault(guestAddr, write)) return true;
  if (ResolveExecutableFault(guestAddr)) return true;
  // Does not return, so an MMIO address is never given a zero-filled block by the step below.
  if (MemoryInline::IsMmio(guestAddr)) ReportMmioFault(guestAddr, write);
  return ResolveUnmappedFault(guestAddr, write);
}

// The counters are loaded one after another, so faults arriving meanwhile may show in some and not
// in others.
FaultCounters Counters() {
  return FaultCounters{g_countMmio.load(), g_countEfb.load(), g_countXGuard.load(), g_countUnmapped.load(),
                       g_countUnmappedRegions.load()};
}

void LogFaultSummary() {
  static std::atomic<bool> reported{false};
  // The exchange lets just one caller print, even when several shutdown paths get here at once.
  if (reported.exchange(true)) return;
  const FaultCounters counters = Counters();
  if (counters.unmapped != 0) {
    fmt::print(stderr,
               "[memory] WARNING shutdown summary: {} unmapped guest touches across {} distinct 64 KiB regions were "
               "absorbed by on-demand commits. Each one is a guest pointer that addressed nothing; search the log "
               "for '[memory] WARNING unmapped guest touch' for the faulting addresses.\n",
               counters.unmapped, counters.unmappedRegions);
    std::fflush(stderr);
    fmt::print(stderr, "[memory] shutdown summary: efb={} xguard={} mmio={}\n", counters.efb, counters.xguard,
               counters.mmio);
  } else {
    fmt::print(stderr, "[memory] shutdown summary: no unmapped guest touches (efb={} xguard={} mmio={})\n",
               counters.efb, counters.xguard, counters.mmio);
  }
  std::fflush(stderr);
}
}  // namespace GuestFlat
