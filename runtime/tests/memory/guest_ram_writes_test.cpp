// Write generations: the mirrors of main RAM fold onto one counter, ranges are clamped at the end of the
// counters, and addresses outside main RAM's folded forms past it are not counted.
#include "memory/guest_ram_writes.h"

#include <gtest/gtest.h>

namespace {
uint32_t Generation(uint32_t page) { return GxGuestWrite::g_generations[page].load(); }

TEST(GuestRamWrites, CanonicalAddressesFoldTheMirrorsOfBothBanks) {
  struct Case {
    uint32_t guestAddr;
    uint32_t canonical;
  };
  const Case cases[] = {
      {0x00001234, 0x00001234}, {0x80001234, 0x00001234}, {0xC0001234, 0x00001234}, {0x817FFFFF, 0x017FFFFF},
      {0x81800000, 0x81800000}, {0x90000010, 0x10000010}, {0xD7FFFFFF, 0x17FFFFFF}, {0xD8000000, 0xD8000000},
      {0xC1800000, 0xC1800000}, {0x05000000, 0x05000000},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalizeGxMainRamAddress(c.guestAddr), c.canonical) << std::hex << c.guestAddr;
}

TEST(GuestRamWrites, NoticesBumpTheCountersOfTheirPages) {
  struct Case {
    const char* name;
    uint32_t guestAddr;
    uint32_t length;
    uint32_t firstPage;  // counters expected to move by one, first to last
    uint32_t lastPage;
  };
  const Case cases[] = {
      {"physical MEM1", 0x00012000, 0x10, 0x1, 0x1},
      {"cached MEM1", 0x80012000, 0x10, 0x1, 0x1},
      {"uncached MEM1", 0xC0012000, 0x10, 0x1, 0x1},
      {"straddling two blocks", 0x8001FFF0, 0x20, 0x1, 0x2},
      // 4 KiB below the end of MEM1 with 64 KiB: clamped only at the end of the counters.
      {"past the end of MEM1", 0x817FF000, 0x10000, 0x17F, 0x180},
      {"between the banks", 0x05000000, 0x100, 0x500, 0x500},
      {"last MEM2 page", 0xD7FFFFF0, 0x100, 0x17FF, 0x17FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = Generation(c.firstPage);
    const uint32_t beforeLast = Generation(c.lastPage);
    const uint32_t beforeNext = c.lastPage + 1 < GxGuestWrite::kGenerationCount ? Generation(c.lastPage + 1) : 0;
    GxNotifyGuestRamDmaWrite(c.guestAddr, c.length);
    EXPECT_EQ(Generation(c.firstPage), before + 1);
    if (c.lastPage != c.firstPage) {
      EXPECT_EQ(Generation(c.lastPage), beforeLast + 1);
    }
    if (c.lastPage + 1 < GxGuestWrite::kGenerationCount) {
      EXPECT_EQ(Generation(c.lastPage + 1), beforeNext);
    }
  }
}

TEST(GuestRamWrites, ZeroLengthsAndAddressesOutsideMainRamCountNothing) {
  uint64_t before = 0;
  for (const auto& counter : GxGuestWrite::g_generations) before += counter.load();
  GxNotifyGuestRamDmaWrite(0x80000000, 0);
  GxNotifyGuestRamDmaWrite(0xE0000000, 0x10000);
  GxNotifyGuestRamDmaWrite(0x18000000, 0x10000);
  uint64_t after = 0;
  for (const auto& counter : GxGuestWrite::g_generations) after += counter.load();
  EXPECT_EQ(after, before);
}
}  // namespace
