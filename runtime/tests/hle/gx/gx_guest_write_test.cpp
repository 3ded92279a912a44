// The renderer's guest-write hooks: host views of MEM1 and MEM2 resolve to the canonical pages, the generation
// sum follows every write and is capped, and ranges outside the views are not tracked.
#include "hle/gx/gx_guest_write.h"

#include <gtest/gtest.h>

#include "memory/guest_ram_writes.h"
#include "memory/memory_regions.h"
#include "support/guest_memory_fixture.h"
#include "tessera/frame/common.h"

namespace {
class GxGuestWriteHooks : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    GxGuestWrite::InstallTesseraHooks();
    ASSERT_NE(tessera::g_guestWriteGenerationHook, nullptr);
    ASSERT_NE(tessera::g_guestWriteNotifyHook, nullptr);
  }
  void TearDown() override {
    tessera_set_guest_write_hooks(nullptr, nullptr);
    GuestMemoryTest::TearDown();
  }
  static uintptr_t Host(uint32_t guestAddr) { return reinterpret_cast<uintptr_t>(Memory::GetPointer(guestAddr, 1)); }
  static uint64_t Generation(uint32_t guestAddr, uint64_t length) {
    return tessera::g_guestWriteGenerationHook(Host(guestAddr), length);
  }
};

TEST_F(GxGuestWriteHooks, TheSumOfAHostRangeMovesWithNoticesAndWithTheRenderersOwnWrites) {
  const uint64_t before = Generation(0x80020000, 0x20000);  // pages 2 and 3
  GxNotifyGuestRamDmaWrite(0xC0030010, 4);                  // page 3 through the uncached mirror
  EXPECT_EQ(Generation(0x80020000, 0x20000), before + 1);
  tessera::g_guestWriteNotifyHook(Host(0x80020000), 0x10001);  // pages 2 and 3
  EXPECT_EQ(Generation(0x80020000, 0x20000), before + 3);
  EXPECT_EQ(GxGuestWrite::g_generations[3].load(), GxGuestWrite::GenerationSum(0x30000, 1));
}

TEST_F(GxGuestWriteHooks, RangesOutsideTheViewsAreNotTracked) {
  EXPECT_EQ(tessera::g_guestWriteGenerationHook(0, 16), GxGuestWrite::kUntracked);
  EXPECT_EQ(Generation(0x80000000, 0), GxGuestWrite::kUntracked);
  // 16 bytes before the end of MEM2: 32 bytes run past the view, 16 are the last MEM2 page.
  EXPECT_EQ(Generation(0x97FFFFF0, 32), GxGuestWrite::kUntracked);
  EXPECT_EQ(Generation(0x97FFFFF0, 16), GxGuestWrite::g_generations[0x17FF].load());
}

TEST(GxGuestWriteSum, IsCappedBelowTheUntrackedValue) {
  EXPECT_EQ(GxGuestWrite::GenerationSum(0x17FF0000, 0x20000), GxGuestWrite::kUntracked);
  const uint32_t saved = GxGuestWrite::g_generations[0x100].load();
  const uint32_t savedNext = GxGuestWrite::g_generations[0x101].load();
  GxGuestWrite::g_generations[0x100] = 0xFFFFFFFF;
  GxGuestWrite::g_generations[0x101] = 0xFFFFFFFF;
  EXPECT_EQ(GxGuestWrite::GenerationSum(0x01000000, 0x20000), 0x1FFFFFFFEull);
  GxGuestWrite::g_generations[0x100] = saved;
  GxGuestWrite::g_generations[0x101] = savedNext;
}
}  // namespace
