// The readability test of GPU-side reads and the capped report of those that fail.
#include "hle/gx/gx_gpu_read.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstdio>
#include <mutex>
#include <string>

#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace GxBridge {
namespace {
// Checks guest ranges before they are read for the GPU and keeps one mutex-guarded tally of the
// reads that failed. The check leaves the tally alone, so a caller that gets false reports the
// failure itself. A report raises the total, then looks for an entry of the same kind and MiB,
// takes a free entry if there is none, and with the table full leaves only the total to grow. A
// range is filed under the MiB of its first byte, even when it runs into the next.
constexpr uint32_t kMiBShift = 20;
constexpr size_t kTrackedRanges = 64;

struct Range {
  GpuRead kind;
  uint32_t mib;
  uint64_t failures;
};

struct Reports {
  std::mutex mutex;
  std::array<Range, kTrackedRanges> ranges{};
  size_t rangeCount = 0;
  // Counts every report, including those that found no entry in the full table, so it can exceed
  // the sum of the entries.
  uint64_t failures = 0;
  bool untrackedReported = false;
};

Reports& State() {
  static Reports reports;
  return reports;
}

const char* Label(GpuRead kind) {
  switch (kind) {
    case GpuRead::kGuestPointer: return "GX guest pointer";
    case GpuRead::kVertexElement: return "vertex array element";
    default: return "draw with an unreadable vertex array";
  }
}

void PrintFirst(GpuRead kind, uint32_t guestAddr, uint64_t byteCount, uint32_t mib) {
  const uint32_t low = mib << kMiBShift;
  // For mib 0x800 the printed range is 0x80000000-0x800FFFFF; the top MiB 0xFFF ends at 0xFFFFFFFF
  // without overflow.
  const uint32_t high = low + ((1u << kMiBShift) - 1);
  std::string text;
  switch (kind) {
    case GpuRead::kGuestPointer:
      text = fmt::format("GX guest pointer: memory error at 0x{:x} (no mapped region)", guestAddr);
      break;
    case GpuRead::kVertexElement:
      text = fmt::format("vertex array element at 0x{:x} (+0x{:x}) lies in no guest memory; read as zeros", guestAddr,
                         byteCount);
      break;
    case GpuRead::kDrawArray:
      text = fmt::format("vertex array at 0x{:x} lies in no guest memory; its draw is dropped", guestAddr);
      break;
  }
  fmt::print(stderr, "[gx] {}; further ones in 0x{:08x}-0x{:08x} are counted\n", text, low, high);
  std::fflush(stderr);
}

// A power of 16 has a single set bit at a position divisible by 4: 256 (bit 8) passes, 32 (bit 5)
// fails. The lower bound keeps out 0 and 1, which would pass the other two tests.
bool IsPowerOf16(uint64_t n) { return n >= 16 && (n & (n - 1)) == 0 && (std::countr_zero(n) % 4) == 0; }
}  // namespace

bool GpuReadable(uint32_t guestAddr, uint64_t byteCount) {
  const uint64_t checked = byteCount == 0 ? 1 : byteCount;
  // The sum is taken in 64 bits, so one byte at 0xFFFFFFFF still passes while two bytes there are
  // refused instead of wrapping to address 0.
  if (uint64_t{guestAddr} + checked > 0x100000000ull) return false;
  // No region lies in the MMIO window; asked first so that the pipe is never taken for memory.
  if (MemoryInline::IsMmio(guestAddr)) return false;
  return Memory::Contains(guestAddr, checked);
}

void ReportUnreadable(GpuRead kind, uint32_t guestAddr, uint64_t byteCount) {
  Reports& reports = State();
  const std::lock_guard lock(reports.mutex);
  ++reports.failures;
  const uint32_t mib = guestAddr >> kMiBShift;
  for (size_t i = 0; i < reports.rangeCount; ++i) {
    Range& range = reports.ranges[i];
    if (range.kind != kind || range.mib != mib) continue;
    // The entry began at 1 when it was made, so the count compared here includes the first
    // failure.
    if (IsPowerOf16(++range.failures)) {
      fmt::print(stderr, "[gx] {}: {} failures in 0x{:08x}-0x{:08x} so far\n", Label(kind), range.failures,
                 mib << kMiBShift, (mib << kMiBShift) + ((1u << kMiBShift) - 1));
      std::fflush(stderr);
    }
    return;
  }
  if (reports.rangeCount < kTrackedRanges) {
    reports.ranges[reports.rangeCount++] = {kind, mib, 1};
    PrintFirst(kind, guestAddr, byteCount, mib);
    return;
  }
  if (!reports.untrackedReported) {
    reports.untrackedReported = true;
    std::fputs("[gx] failed GPU reads in more kinds and MiBs than are told apart; the rest are only counted\n", stderr);
    std::fflush(stderr);
  }
}

uint64_t UnreadableCount() {
  Reports& reports = State();
  const std::lock_guard lock(reports.mutex);
  return reports.failures;
}

void ResetUnreadableReports() {
  Reports& reports = State();
  const std::lock_guard lock(reports.mutex);
  // Dropping the count is enough: entries past it are never searched and are overwritten whole
  // when taken again.
  reports.rangeCount = 0;
  reports.failures = 0;
  reports.untrackedReported = false;
}
}  // namespace GxBridge
