// The shared address computations over the guest OS records.
#include "hle/os/os_records.h"

#include <gtest/gtest.h>

#include "guest_os_fixture.h"

namespace {
using namespace GuestOs;

// Checks the address and index arithmetic on plain values first, then the field accessors on
// records in guest memory. Run queues are 32 entries of 8 bytes from 0x8070E1F0, so a priority and
// a queue address convert into each other.
TEST(OsRecords, RunQueueAddressesAndPriorities) {
  struct Case {
    uint32_t queue;
    bool runQueue;
    uint32_t priority;
  };
  // Priority 31 sits at 0x8070E1F0 + 31 * 8 = 0x8070E2E8; the next entry would be past the end,
  // and 0x8070E1F4 lies inside an entry.
  const Case cases[] = {
      {0x8070E1F0, true, 0},  {0x8070E2E8, true, 31},  {0x8070E2F0, false, 0},
      {0x8070E1E8, false, 0}, {0x8070E1F4, false, 0},  {0x8070E1F8, true, 1},
  };
  for (const Case& c : cases) {
    uint32_t priority = 99;
    EXPECT_EQ(IsRunQueue(c.queue, &priority), c.runQueue) << std::hex << c.queue;
    if (c.runQueue) {
      EXPECT_EQ(priority, c.priority);
    }
  }
  EXPECT_EQ(RunQueueAddress(31), 0x8070E2E8u);
}

TEST(OsRecords, ReadyBitmapGivesTheMostUrgentPriority) {
  // Priority 0 is the top bit, so the result is the number of leading zeros: 15 for 0x00010000. An
  // empty bitmap gives 32, which is no valid priority.
  EXPECT_EQ(MostUrgentPriority(0x00010000), 15u);
  EXPECT_EQ(MostUrgentPriority(0), 32u);
  EXPECT_EQ(MostUrgentPriority(ReadyBit(0) | ReadyBit(7)), 0u);
}

TEST(OsRecords, AliveStatesAndClampsAndMessageSlots) {
  EXPECT_FALSE(IsAlive(ThreadState::kFree));
  EXPECT_FALSE(IsAlive(ThreadState::kMoribund));
  EXPECT_TRUE(IsAlive(ThreadState::kReady));
  EXPECT_TRUE(IsAlive(ThreadState::kRunning));
  EXPECT_TRUE(IsAlive(ThreadState::kWaiting));
  EXPECT_EQ(ClampRunPriority(-3), 0u);
  EXPECT_EQ(ClampRunPriority(40), 31u);
  EXPECT_EQ(MessageSlot(3, 0, 4), 3u);
  // (3 + 1) % 4 wraps to slot 0.
  EXPECT_EQ(MessageSlot(3, 1, 4), 0u);
}

using OsRecordFields = GuestOsTest;

TEST_F(OsRecordFields, FieldsAreBigEndianInPlace) {
  SetState(kDefaultThread, ThreadState::kWaiting);
  SetQueue(kDefaultThread, 0x8070E1F8);
  // Raw addresses are used here because reading back through the accessors would hide a wrong
  // offset or byte order.
  EXPECT_EQ(Memory::Read16(0x8070DED8 + 0x2C8), 4u);
  EXPECT_EQ(Memory::Read32(0x8070DED8 + 0x2DC), 0x8070E1F8u);
  EXPECT_EQ(*Memory::GetPointer(0x8070DED8 + 0x2C9), 4u) << "low byte second";
  SetPriority(kThreadA, -1);
  EXPECT_EQ(Priority(kThreadA), -1);
}
}  // namespace
