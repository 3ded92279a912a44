// The executable-memory write guard: registered ranges with their mirrors, their pages marked in memory, the veto.
#include "hle/mods/executable_write_guard.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "cpu/cpu_context.h"
#include "fatal/fatal_path_hooks.h"
#include "fatal/runtime_crash.h"
#include "memory/executable_pages.h"
#include "memory/guest_flat.h"
#include "memory/main_ram.h"
#include "memory/memory_regions.h"

namespace RecompMod {
namespace {
// Stops the game when it writes into registered executable memory. Registration lists a range and
// its cached and uncached mirrors and marks their pages under the lock, then refreshes the
// writable fast paths. A write is first tested without the lock, against the enable flag and the
// page marks; only a hit on a marked page takes the lock and searches the exact ranges. An
// overlapping write either meets the StaticR.rel exception or ends the process with a report.
struct ExecutableRange {
  uint32_t start;
  uint32_t end;  // exclusive
  std::string name;
};


std::atomic<bool> g_guardEnabled{false};

std::mutex& ModMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ExecutableRange>& Ranges() {
  static std::vector<ExecutableRange> ranges;
  return ranges;
}

void AddRangeLocked(uint32_t start, uint32_t end, const std::string& name) {
  if (start >= end) return;
  for (const ExecutableRange& range : Ranges()) {
    // The name counts too, so a range given by its cached address is listed a second time with the
    // " [cached]" suffix.
    if (range.start == start && range.end == end && range.name == name) return;
  }
  Ranges().push_back({start, end, name});
  Memory::MarkExecutablePages(start, end);
  GuestFlat::RegisterExecutableRange(start, end);
  // Set last, so a thread that sees the first range's flag also sees the list entry and page marks
  // made before it.
  g_guardEnabled.store(true);
}

// The cached and uncached views of a range that lies inside one view of a RAM bank.
void AddMirrorsLocked(uint32_t start, uint32_t end, const std::string& name) {
  for (const MainRam::Bank& bank : MainRam::kBanks) {
    for (const uint32_t view : {bank.physical, bank.cached, bank.uncached}) {
      // The range must fit whole in one view, or it gets no mirrors; testing start first keeps the
      // subtraction below from wrapping, and the 64-bit sum keeps the view's end from wrapping.
      if (start < view || static_cast<uint64_t>(end) > static_cast<uint64_t>(view) + bank.byteCount) continue;
      const uint32_t offset = start - view;
      const uint32_t length = end - start;
      // With views at 0x80000000 and 0xC0000000, 0x80004000-0x80005000 has offset 0x4000 and
      // length 0x1000, so its uncached mirror is 0xC0004000-0xC0005000. No physical mirror is
      // added.
      AddRangeLocked(bank.cached + offset, bank.cached + offset + length, name + " [cached]");
      AddRangeLocked(bank.uncached + offset, bank.uncached + offset + length, name + " [uncached]");
      return;
    }
  }
}

const ExecutableRange* FindRange(uint32_t guestAddr, uint64_t width) {
  // Needs width of at least 1. A 4-byte write at 0x80003FFE ends at 0x80004001 and so hits a range
  // starting at 0x80004000. The earliest registered match wins, and its name decides the
  // exception.
  const uint64_t last = static_cast<uint64_t>(guestAddr) + width - 1;
  for (const ExecutableRange& range : Ranges()) {
    if (range.start <= last && guestAddr < range.end) return &range;
  }
  return nullptr;
}

bool AnyGuardedPage(uint32_t guestAddr, uint64_t width) {
  const uint64_t last = std::min<uint64_t>(static_cast<uint64_t>(guestAddr) + width - 1, 0xFFFFFFFF);
  // Walks 4 KiB pages, skipping the fine mark where the coarse entry for 256 pages is zero. A
  // 4-byte write at 0x80001FFE checks pages 0x80001 and 0x80002.
  for (uint64_t page = guestAddr >> 12; page <= last >> 12; ++page) {
    if (g_executableWriteGuardCoarsePages[page >> 8] != 0 && g_executableWriteGuardPages[page] != 0) return true;
  }
  return false;
}

bool StaticRelAllowance(const ExecutableRange& range) {
  const CpuContext* ctx = CurrentCpuContextOrNull();
  // Mirror names keep the original name before their suffix, so they match as well; without a
  // context the write is not excused.
  if (range.name.find("StaticR.rel") == std::string::npos || ctx == nullptr) return false;
  return (ctx->lr >= 0x8000A000 && ctx->lr < 0x8000A400) || (ctx->lr >= 0x8004A510 && ctx->lr < 0x801A7000);
}

[[noreturn]] void ReportForbiddenExecutableWrite(uint32_t guestAddr, uint64_t width, uint64_t value,
                                                 const ExecutableRange& range) {
  auto line = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  line("[mod] FATAL unsupported executable write\n");
  line(fmt::format("  address: 0x{:08X}\n", guestAddr));
  line(fmt::format("  value:   0x{:016X}\n", value));
  line(fmt::format("  width:   {}\n", width));
  line(fmt::format("  range:   0x{:08X}-0x{:08X} {}\n", range.start, range.end, range.name));
  if (const CpuContext* ctx = CurrentCpuContextOrNull(); ctx != nullptr) {
    line(fmt::format("  caller pc: 0x{:08X}\n", ctx->pc));
    line(fmt::format("  caller lr: 0x{:08X}\n", ctx->lr));
  } else {
    line("  caller pc: unavailable\n");
  }
  line("  reason: executable runtime writes are forbidden\n");
  RuntimeCrash::DumpCpuState(CurrentCpuContextOrNull());
  RuntimeCrash::AbortAfterFatalReport(
      "forbidden executable memory write",
      fmt::format("The game stopped because translated code attempted to write to executable memory at 0x{:X}. "
                  "Runtime executable patches are not supported in this build.",
                  guestAddr));
}
}  // namespace

void RegisterExecutableRange(uint32_t start, uint32_t end, const std::string& name) {
  if (end <= start) return;
  {
    std::lock_guard lock(ModMutex());
    const std::string rangeName = name.empty() ? fmt::format("0x{:X}-0x{:X}", start, end) : name;
    AddRangeLocked(start, end, rangeName);
    AddMirrorsLocked(start, end, rangeName);
  }
  Memory::RefreshWritableFastPathsForExecutableRanges();
}

bool HandleExecutableWrite(uint32_t guestAddr, uint64_t width, uint64_t value) {
  // Width 0 must be ruled out first, because the helpers compute width - 1.
  if (width == 0 || !g_guardEnabled.load() || !AnyGuardedPage(guestAddr, width)) return false;
  std::lock_guard lock(ModMutex());
  // A marked page can also hold bytes outside every range, so null here is normal. The pointer is
  // into the vector and holds only while the lock is held.
  const ExecutableRange* range = FindRange(guestAddr, width);
  if (range == nullptr || StaticRelAllowance(*range)) return false;
  ReportForbiddenExecutableWrite(guestAddr, width, value, *range);
}
}  // namespace RecompMod
