// The access-violation report: the fault, the context, the mapped regions and the nearest one.
#include "diagnostics/access_violation_report.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

#include "cpu/cpu_context.h"
#include "diagnostics/cpu_state_dump.h"
#include "memory/memory_regions.h"

namespace {
// The report goes to standard error from the most specific facts to the most general: the fault,
// the guest registers and stack, then the memory map with the place of the faulting address in it.
// Each line is flushed as it is written, so what was printed survives if a later step fails.
void Line(const std::string& text) {
  std::fputs(("[runtime] " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}
}  // namespace

void DumpAccessViolationReport(const Memory::AccessViolation& violation, std::string_view entryLabel,
                               const CpuContext* ctx) {
  // Widened to 64 bits, as are the region bounds, so that a region ending at 0x100000000 does not
  // wrap to 0.
  const uint64_t addr = violation.address;
  Line("===== Memory Access Violation =====");
  Line("Reason : " + violation.reason);
  Line(fmt::format("Address: 0x{:08X} (+0x{:X})", violation.address, violation.length));
  Line(fmt::format("Entry  : {}", entryLabel.empty() ? std::string_view("(unknown)") : entryLabel));
  Line("Mode   : strict (trap on unmapped)");
  Line("r1 seed: 0x81700000");
  if (ctx != nullptr) {
    Line(fmt::format("CurrentCpuContext: {}  r1=0x{:X}", static_cast<const void*>(ctx), ctx->r[1]));
    Line(fmt::format("Last recorded PC : 0x{:X}", ctx->pc));
  } else {
    Line("CurrentCpuContext: (null)");
  }
  SystemBridge::DumpCpuState(ctx);
  const std::vector<Memory::RegionConfig> regions = Memory::DescribeRegions();
  if (regions.empty()) {
    Line("Memory not initialized; no regions mapped.");
    return;
  }
  Line("Mapped regions:");
  std::optional<size_t> containing;
  std::optional<size_t> nearest;
  uint64_t nearestDistance = 0;
  for (size_t i = 0; i < regions.size(); ++i) {
    const uint64_t base = regions[i].base;
    const uint64_t end = base + regions[i].size;
    // Only the first byte is tested. An access that starts inside a region and runs past its end
    // is still marked as landing there.
    const bool inside = base <= addr && addr < end;
    std::fputs(fmt::format("  - {} 0x{:08X} .. 0x{:08X} ({} KiB{})\n", regions[i].name, regions[i].base,
                           end - 1, regions[i].size / 1024, inside ? ", <-- access landed here" : "")
                   .c_str(),
               stderr);
    if (inside && !containing) containing = i;
    // The end is exclusive, so an address equal to it is 1 byte away. For an address inside the
    // region the subtraction wraps, but the result is then not used.
    const uint64_t distance = addr < base ? base - addr : addr + 1 - end;
    // The strict comparison keeps the earlier region when two are equally near.
    if (!inside && (!nearest || distance < nearestDistance)) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  // The region lines bypass Line and its flush, so they are flushed together here.
  std::fflush(stderr);
  if (!containing && nearest) {
    Line(fmt::format("Nearest region: {} ({} bytes away)", regions[*nearest].name, nearestDistance));
  }
  Line("Verify that the installed game data and runtime build match.");
}
