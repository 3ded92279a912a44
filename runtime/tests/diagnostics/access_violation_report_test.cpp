// The access-violation report: its header, the region list with the landing mark, and the nearest region.
#include "diagnostics/access_violation_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/text_order.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// The reason and the size of 4 are fixed, so callers vary only the address and the label. The null
// context is what produces the "(null)" line in the expected text.
std::string Report(uint32_t guestAddr, std::string_view entryLabel) {
  testing::internal::CaptureStderr();
  DumpAccessViolationReport(Memory::AccessViolation(guestAddr, 4, "no mapped region"), entryLabel, nullptr);
  return testing::internal::GetCapturedStderr();
}

class AccessViolationReport : public ::testing::Test {
 protected:
  // The region list, its order and its sizes follow from this configuration, so the expected texts
  // below depend on it.
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
};

// 0x81A00000 is one byte past the overlay region's last address, so it lies in no region and has a
// nearest one. The list is a single string with the closing lines, so nothing may come between
// them. Regions are not sorted by address; sizes include the last byte, so 0xE0000000 to
// 0xE0100FFF is 0x101000 bytes, or 1028 KiB.
TEST_F(AccessViolationReport, ListsEveryRegionThenTheNearestOne) {
  EXPECT_THAT(Report(0x81A00000, "func_80006310"),
              ContainsInOrder(std::vector<std::string>{
                  "[runtime] ===== Memory Access Violation =====\n"
                  "[runtime] Reason : no mapped region\n"
                  "[runtime] Address: 0x81A00000 (+0x4)\n"
                  "[runtime] Entry  : func_80006310\n",
                  "[runtime] CurrentCpuContext: (null)\n",
                  "[runtime] Mapped regions:\n"
                  "  - MEM1_PHYS 0x00000000 .. 0x017FFFFF (24576 KiB)\n"
                  "  - MEM1 0x80000000 .. 0x817FFFFF (24576 KiB)\n"
                  "  - MEM1_UNCACHED 0xC0000000 .. 0xC17FFFFF (24576 KiB)\n"
                  "  - MEM2_PHYS 0x10000000 .. 0x17FFFFFF (131072 KiB)\n"
                  "  - MEM2 0x90000000 .. 0x97FFFFFF (131072 KiB)\n"
                  "  - MEM2_UNCACHED 0xD0000000 .. 0xD7FFFFFF (131072 KiB)\n"
                  "  - MEM1_KAMEK_OVERLAY 0x81800000 .. 0x819FFFFF (2048 KiB)\n"
                  "  - LOCKED_CACHE 0xE0000000 .. 0xE0100FFF (1028 KiB)\n"
                  "[runtime] Nearest region: MEM1_KAMEK_OVERLAY (1 bytes away)\n"
                  "[runtime] Verify that the installed game data and runtime build match.\n",
              }));
}

struct NearestCase {
  uint32_t address;
  const char* line;
};

// Below a region the distance is its start minus the address; above, it is the address minus the
// region's last byte. That is why 0x18000100 is 257 bytes from 0x17FFFFFF and not 256. 0xCC002002
// lies between two regions and the upper one is closer.
TEST_F(AccessViolationReport, NearestRegionIsMeasuredFromEitherEdge) {
  const NearestCase cases[] = {
      {0x7FFFFFFF, "[runtime] Nearest region: MEM1 (1 bytes away)\n"},                     // just below MEM1
      {0xCC002002, "[runtime] Nearest region: MEM2_UNCACHED (67100670 bytes away)\n"},  // 0xD0000000 - address
      {0x18000100, "[runtime] Nearest region: MEM2_PHYS (257 bytes away)\n"},          // 0x100 past the end
  };
  for (const NearestCase& c : cases) EXPECT_THAT(Report(c.address, ""), HasSubstr(c.line)) << std::hex << c.address;
}

// The mark goes inside the parentheses, after the size. The nearest region is written only for an
// address that no region contains. An empty label is shown as "(unknown)".
TEST_F(AccessViolationReport, AnAddressInsideARegionIsMarkedAndHasNoNearestLine) {
  const std::string report = Report(0x80001000, "");
  EXPECT_THAT(report, HasSubstr("[runtime] Entry  : (unknown)\n"));
  EXPECT_THAT(report, HasSubstr("  - MEM1 0x80000000 .. 0x817FFFFF (24576 KiB, <-- access landed here)\n"));
  EXPECT_THAT(report, Not(HasSubstr("Nearest region")));
}
}  // namespace
