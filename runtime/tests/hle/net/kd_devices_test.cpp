// The KD request and time devices and the NCD configuration record.
#include "hle/net/kd_devices.h"

#include <gtest/gtest.h>

#include "support/guest_memory_fixture.h"

namespace {
using namespace NetworkHle;
using RuntimeHle::IoVector;

// Calls the kd request, kd time and ncd handlers directly on guest memory, with no descriptor in
// between. Each test has its own KdState, which carries the suspend phase and the set clock from
// one command to the next. A handler answers twice, by its return value and by a result word in
// guest memory, and the two can differ. Buffers are filled with 0xEE or 0x5555 beforehand so that
// untouched bytes show.
class KdDevices : public GuestMemoryTest {
 protected:
  static constexpr uint32_t kOut = 0x80111000;
  static constexpr uint32_t kOut2 = 0x80112000;
  static constexpr uint32_t kIn = 0x80113000;
  // Returns the result word at kOut, not the handler's return value; 0x5555 would come back if
  // nothing had been written.
  int32_t Request(uint32_t command, uint32_t length = 32) {
    Memory::Write32(kOut, 0x5555);
    HandleKdIoctl(state_, command, kOut, length);
    return static_cast<int32_t>(Memory::Read32(kOut));
  }
  KdState state_;
};

TEST_F(KdDevices, TrySuspendRefusesUntilTheBootProbeMovesItOn) {
  EXPECT_EQ(Request(2), -42);
  EXPECT_EQ(Request(2), -42);
  // Command 3 moves the phase on only after a refusal. One more -42 follows it, and after that
  // command 2 answers 0.
  EXPECT_EQ(Request(3), 0);
  EXPECT_EQ(Request(2), -42);
  EXPECT_EQ(Request(2), 0);
  EXPECT_EQ(Request(3), 0);
  EXPECT_EQ(Request(2), 0);
  KdState fresh;
  HandleKdIoctl(fresh, 3, kOut, 4);
  EXPECT_EQ(fresh.trySuspendPhase, 0);  // no boot probe seen yet
}

TEST_F(KdDevices, UserIdentifierAndCounts) {
  PutBytes(kOut, std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(Request(15, 16), 0);
  EXPECT_EQ(Memory::Read64(kOut + 4), kRuntimeUserId);
  EXPECT_EQ(Memory::Read32(kOut + 12), 1u);
  PutBytes(kOut, std::vector<uint8_t>(16, 0xEE));
  // Twelve bytes would hold the result word and the identifier, but the reply needs 16, so only
  // the result word is written.
  EXPECT_EQ(Request(15, 12), 0);
  EXPECT_EQ(Memory::Read32(kOut + 4), 0xEEEEEEEEu);
  EXPECT_EQ(Request(4, 12), 0);
  EXPECT_EQ(Memory::Read32(kOut + 4), 1u);
  EXPECT_EQ(Memory::Read32(kOut + 8), 2u);
  EXPECT_EQ(Request(6, 8), 0);
  EXPECT_EQ(Memory::Read32(kOut + 4), 0u);
  EXPECT_EQ(Request(99), 0);
  EXPECT_EQ(HandleKdIoctl(state_, 2, 0, 0), 0);
  // 0x817FFFF8 + 16 is 0x81800008, eight bytes too far.
  EXPECT_EQ(HandleKdIoctl(state_, 15, 0x817FFFF8, 16), 0);  // past the end of MEM1: nothing written
}

TEST_F(KdDevices, TimeFollowsTheSetUniversalTime) {
  Memory::Write64(kIn, 1'000'000);
  EXPECT_EQ(HandleKdTimeIoctl(state_, 21, kIn, 8, kOut, 4, 400), 0);
  // The last argument is the current clock: set at 400 and read at 410 gives 1,000,000 + 10.
  EXPECT_EQ(HandleKdTimeIoctl(state_, 20, 0, 0, kOut, 12, 410), 0);
  EXPECT_EQ(Memory::Read32(kOut), 0u);
  EXPECT_EQ(Memory::Read64(kOut + 4), 1'000'010u);
  Memory::Write32(kIn, 10);
  EXPECT_EQ(HandleKdTimeIoctl(state_, 23, kIn, 4, kOut, 4, 410), 0);
  // The 10 stored by command 23 is taken off: 1,000,000 + (420 - 400) - 10.
  EXPECT_EQ(HandleKdTimeIoctl(state_, 24, 0, 0, kOut, 12, 420), 0);
  EXPECT_EQ(Memory::Read64(kOut + 4), 1'000'010u);
  Memory::Write32(kOut, 0x5555);
  // Here the two answers differ: -9 is returned while the result word is 0.
  EXPECT_EQ(HandleKdTimeIoctl(state_, 22, 0, 0, kOut, 4, 420), -9);
  EXPECT_EQ(Memory::Read32(kOut), 0u);
}

TEST_F(KdDevices, NcdRecordAndResultWords) {
  PutBytes(kOut, std::vector<uint8_t>(32, 0xEE));
  // The record is cut to the vector's 8 bytes, so the ninth keeps its 0xEE.
  const IoVector one[] = {{kOut, 8}};
  EXPECT_EQ(HandleNcdIoctlv(3, one), 0);
  EXPECT_EQ(Bytes(kOut, 9), (std::vector<uint8_t>{0, 0, 0, 0, 2, 0x1E, 7, 0, 0xEE}));
  PutBytes(kOut, std::vector<uint8_t>(32, 0xEE));
  Memory::Write32(kOut2, 0x5555);
  // Ten fixed bytes and the 14 letters of the name fill the 24 exactly; the result word goes to
  // the second vector.
  const IoVector two[] = {{kOut, 24}, {kOut2, 8}};
  EXPECT_EQ(HandleNcdIoctlv(5, two), 0);
  std::vector<uint8_t> record{0, 0, 0, 1, 2, 0x1E, 7, 0, 0xA7, 3};
  for (char c : std::string("QZR Recompiled")) record.push_back(static_cast<uint8_t>(c));
  record.push_back(0xEE);
  EXPECT_EQ(Bytes(kOut, 25), record);
  EXPECT_EQ(Memory::Read32(kOut2), 0u);
  // Four bytes are too few for command 8's second vector, which stays untouched while the result
  // word still reports 0.
  const IoVector shortMac[] = {{kOut, 8}, {kOut2, 4}};
  Memory::Write32(kOut, 0x5555);
  Memory::Write32(kOut2, 0x6666);
  EXPECT_EQ(HandleNcdIoctlv(8, shortMac), 0);
  EXPECT_EQ(Memory::Read32(kOut), 0u);
  EXPECT_EQ(Memory::Read32(kOut2), 0x6666u);
  EXPECT_EQ(HandleNcdIoctlv(7, one), 0);
  EXPECT_EQ(Memory::Read32(kOut + 4), 3u);
  EXPECT_EQ(HandleNcdIoctlv(1, one), 0);
  EXPECT_EQ(Memory::Read32(kOut + 4), 1u);
  EXPECT_EQ(HandleNcdIoctlv(9, {}), 0);
}
}  // namespace
