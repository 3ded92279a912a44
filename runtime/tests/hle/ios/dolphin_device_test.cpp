// The emulator device's command table and its presence requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/ios/dolphin_device.h"
#include "hle/ios/ios_fixture.h"

namespace {
using namespace ios_test;

// Sends requests to the device on descriptor 4 and checks the return code, the bytes written to
// guest memory and, for commands 7 to 9, the calls that reach the presence sink. The sink is made
// of plain function pointers, so RecordedPresence keeps what it receives in static members that
// all tests share. The fixture therefore empties the call list before a test, and it puts the
// user's Discord setting back afterwards.
struct RecordedPresence {
  static inline std::vector<std::string> calls;
  static inline DiscordPresence::Activity activity;
  static void SetClient(std::string_view id) { calls.push_back("client " + std::string(id)); }
  static void SetActivity(DiscordPresence::Activity a) {
    calls.push_back("activity");
    activity = a;
  }
  static void Reset() { calls.push_back("reset"); }
};

class DolphinDevice : public IosTest {
 protected:
  void SetUp() override {
    IosTest::SetUp();
    RecordedPresence::calls.clear();
    // Kept as an optional, so a setting that was never made is restored as unset and not as false.
    saved_ = RuntimeConfigFile::Get().discord_enabled;
  }
  void TearDown() override { RuntimeConfigFile::Get().discord_enabled = saved_; }

  // Must be declared before scoped_, which is initialised from it.
  const DolphinPresenceSink sink_{&RecordedPresence::SetClient, &RecordedPresence::SetActivity,
                                  &RecordedPresence::Reset};
  ScopedDolphinPresenceSink scoped_{sink_};
  std::optional<bool> saved_;
};

struct DolphinCase {
  const char* label;
  uint32_t command;
  uint32_t outLength;
  int32_t result;
  std::vector<uint8_t> written;  // empty: not compared
};

TEST_F(DolphinDevice, CommandTable) {
  // An output shorter than the answer is refused with -101: the version needs 26 bytes and the
  // clock 4. Numbers are big-endian, so 2B 73 A8 40 is 729000000.
  const std::vector<DolphinCase> cases = {
      {"version short", 2, 25, -101, {}},
      {"version", 2, 26, 0, std::vector<uint8_t>(kDolphinVersion, kDolphinVersion + sizeof(kDolphinVersion))},
      {"speed", 3, 4, 0, {0, 0, 0, 100}},
      {"clock", 5, 4, 0, {0x2B, 0x73, 0xA8, 0x40}},
      {"clock short", 5, 3, -101, {}},
      {"game code", 6, 8, 0, {'R', 'A', 'B', 'C', '0', '1', 0, 0}},
      {"elapsed", 1, 4, 0, {}},
      {"wall clock", 10, 8, 0, {}},
      {"set speed", 4, 0, 0, {}},
  };
  // The game code is read from the start of guest memory, so the answer must begin with these
  // letters.
  PutBytes(0x80000000, "RABC");
  for (const DolphinCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A filler other than zero keeps untouched memory from passing for a written 0.
    Fill(kOut, 32, 0xEE);
    EXPECT_EQ(Ioctlv(4, c.command, 0, 1, {{kOut, c.outLength}}), c.result);
    if (!c.written.empty()) {
      EXPECT_EQ(Read(kOut, static_cast<uint32_t>(c.written.size())), c.written);
    }
  }
  // Outputs follow the inputs in the vector table, so with two inputs the answer belongs in the
  // third vector.
  EXPECT_EQ(Ioctlv(4, 5, 2, 1, {{kIn, 4}, {kIn, 4}, {kOut2, 4}}), 0);
  EXPECT_EQ(Memory::Read32(kOut2), 729000000u);
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(4, 4, 0, 0, 0), 0);
  // One output is announced but the table address is zero, so the request is refused. Command 4
  // above needs no vectors and succeeds without a table.
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(4, 1, 0, 1, 0), -101);
  EXPECT_EQ(Ioctlv(4, 11, 0, 0, {}), -101);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(4, 1, 0, 0, 0, 0), -101);
}

TEST_F(DolphinDevice, OutputsAtAddressZeroOrPastGuestMemoryAreRefused) {
  PutBytes(0x80000000, "RABC");
  // The whole vector is checked and not just the bytes of the answer: 0x817FFFF0 + 32 ends 16
  // bytes past MEM1.
  constexpr uint32_t kLastMem1Bytes = 0x817FFFF0;  // every answer fits, the 32-byte vector does not
  for (const uint32_t command : {1u, 2u, 3u, 5u, 6u, 10u}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Ioctlv(4, command, 0, 1, {{0, 32}}), -101);
    EXPECT_EQ(Ioctlv(4, command, 0, 1, {{kLastMem1Bytes, 32}}), -101);
  }
  EXPECT_EQ(Read(0x80000000, 4), (std::vector<uint8_t>{'R', 'A', 'B', 'C'})) << "the disc id is untouched";
}

TEST_F(DolphinDevice, PresenceRequestsReachDiscordWhileEnabled) {
  RuntimeConfigFile::Get().discord_enabled = true;
  PutText(kIn, "123456");
  ASSERT_EQ(Ioctlv(4, 7, 1, 0, {{kIn, 16}}), 0);
  std::vector<std::pair<uint32_t, uint32_t>> inputs;
  // The ten inputs go by position: six texts, start time, end time, party size, party maximum.
  for (uint32_t i = 0; i < 6; ++i) {
    PutText(kIn + 0x40 * i, "text" + std::to_string(i));
    inputs.push_back({kIn + 0x40 * i, 0x40});
  }
  // Times are 64-bit big-endian, so the high word 0 and the low word 1234 together read as 1234.
  Memory::Write32(kIn + 0x400, 0);
  Memory::Write32(kIn + 0x404, 1234);
  inputs.push_back({kIn + 0x400, 4});  // too short: start stays 0
  inputs.push_back({kIn + 0x400, 8});
  Memory::Write32(kIn + 0x410, 2);
  Memory::Write32(kIn + 0x414, 4);
  inputs.push_back({kIn + 0x410, 4});
  inputs.push_back({kIn + 0x414, 4});
  // One input short of ten is refused before the sink is called, which is why a single "activity"
  // is recorded below.
  EXPECT_EQ(Ioctlv(4, 8, 9, 0, inputs), -101);
  ASSERT_EQ(Ioctlv(4, 8, 10, 0, inputs), 0);
  EXPECT_EQ(Ioctlv(4, 9, 0, 0, {}), 0);
  EXPECT_EQ(RecordedPresence::calls, (std::vector<std::string>{"client 123456", "activity", "reset"}));
  EXPECT_EQ(RecordedPresence::activity.details, "text0");
  EXPECT_EQ(RecordedPresence::activity.smallImageText, "text5");
  EXPECT_EQ(RecordedPresence::activity.startTime, 0);
  EXPECT_EQ(RecordedPresence::activity.endTime, 1234);
  EXPECT_EQ(RecordedPresence::activity.partySize, 2u);
  EXPECT_EQ(RecordedPresence::activity.partyMax, 4u);
}

TEST_F(DolphinDevice, PresenceRequestsAnswerZeroWhileDisabled) {
  RuntimeConfigFile::Get().discord_enabled = false;
  PutText(kIn, "123456");
  EXPECT_EQ(Ioctlv(4, 7, 1, 0, {{kIn, 16}}), 0);
  // Ten vectors at address zero still get 0, so a disabled device doesn't fail the game over its
  // arguments.
  EXPECT_EQ(Ioctlv(4, 8, 10, 0, std::vector<std::pair<uint32_t, uint32_t>>(10, {0, 0})), 0);
  EXPECT_EQ(Ioctlv(4, 9, 0, 0, {}), 0);
  EXPECT_TRUE(RecordedPresence::calls.empty());
}
}  // namespace
