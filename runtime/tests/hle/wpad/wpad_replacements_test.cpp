// The WPAD and WUD entries: their codes, the state flags and the calibration and information records.
#include "hle/wpad/wpad_replacements.h"

#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <vector>

#include "cpu/translated_function_registry.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "hle/wpad/wiimote_fixture.h"
#include "support/fresh_process.h"

namespace {
// Calls the WPAD and WUD replacements directly and checks their return codes, the records they
// write and the callbacks they start. The channel decides most results: 0 is served by the virtual
// remote, 1 to 3 are valid but unserved, and 4 is out of range. A test callback is registered
// under a guest address and logs its runs in g_runs, while the callback for the end of a sync goes
// through the pending NAND queue instead. Initialisation and sync state outlive a test, so one
// test runs in a fresh process and TearDown ends any sync.
constexpr uint32_t kFast = 0x80200000;
constexpr uint32_t kSlow = 0x80200100;
// Written beforehand so that a word left alone can be told from one set to 0.
constexpr uint32_t kFill = 0xAAAAAAAA;
constexpr uint32_t kCallback = 0x80260000;
// Deliberately not registered, to show what happens when a callback address leads to no function.
constexpr uint32_t kUnknownCallback = 0x80260010;

// What the registered callback saw: r3, r4 and whether it ran on the persistent context.
struct CallbackRun {
  uint32_t r3, r4;
  bool persistent;
};
// The fixture does not clear this list, so a test that counts runs has to clear it first.
std::vector<CallbackRun> g_runs;
void RecordingCallback(CpuContext* ctx) {
  g_runs.push_back({ctx->r[3], ctx->r[4], ctx == GetPersistentCpuContext()});
}
// The constructor of the global object registers the callback before main, and so before the first
// test.
struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kCallback, "test_wpad_callback", 0, 0, 0, nullptr, &RecordingCallback, 0, 0});
  }
} g_registration;

class WpadReplacementsTest : public WiimoteTest {
 protected:
  void SetUp() override {
    WiimoteTest::SetUp();
    // Seven words are the size of one calibration record: six floats and an integer.
    for (uint32_t i = 0; i < 7; ++i) Memory::Write32(kFast + 4 * i, kFill), Memory::Write32(kSlow + 4 * i, kFill);
  }
  // No sync and no sync callback stay behind for the next test (ending a sync without a callback queues nothing).
  void TearDown() override {
    WPADSetSyncDeviceCallback_HLE(0);
    WPADStopSimpleSync_HLE();
  }
  float FloatAt(uint32_t guestAddr) { return std::bit_cast<float>(Memory::Read32(guestAddr)); }
};

// An unserved channel gives -1 and one out of range gives -6, with two exceptions: the MotionPlus
// control answers -1 for channel 4 as well, and the LED control answers -1 even on the served
// channel 0.
TEST_F(WpadReplacementsTest, CodesByChannel) {
  struct Case {
    uint32_t channel;
    int32_t mpls, dpd, probe, led;
  };
  const Case cases[] = {{0, 0, 1, 0, -1}, {1, -1, 0, -1, -1}, {3, -1, 0, -1, -1}, {4, -1, 0, -6, -6}};
  for (const Case& c : cases) {
    EXPECT_EQ(WPADControlMpls_HLE(c.channel, 0, 0), c.mpls) << c.channel;
    EXPECT_EQ(WPADIsDpdEnabled_HLE(c.channel), c.dpd) << c.channel;
    EXPECT_EQ(WPADProbe_HLE(c.channel, 0), c.probe) << c.channel;
    EXPECT_EQ(WPADControlLed_HLE(c.channel, 0, 0), c.led) << c.channel;
    EXPECT_EQ(WPADGetInfoAsync_HLE(c.channel, kFast, 0), c.channel >= 4 ? -6 : c.probe) << c.channel;
  }
  EXPECT_EQ(WUDGetStatus_HLE(), 3);
  EXPECT_EQ(WPADGetDpdSensitivity_HLE(), 3);
}

// With the mode byte at 0 the probe reports a bare remote, type 0. With 4 it reports type 5, and
// the status call returns the byte itself.
TEST_F(WpadReplacementsTest, ProbeAndMplsStatusFollowTheModeByte) {
  constexpr uint32_t kType = 0x80200200;
  Memory::Write32(kType, kFill);
  EXPECT_EQ(WPADProbe_HLE(0, kType), 0);
  EXPECT_EQ(Memory::Read32(kType), 0u);
  EXPECT_EQ(WPADGetMplsStatus_HLE(0), 0);
  Memory::Write8(kModeByte, 4);
  EXPECT_EQ(WPADProbe_HLE(0, kType), 0);
  EXPECT_EQ(Memory::Read32(kType), 5u);
  EXPECT_EQ(WPADGetMplsStatus_HLE(0), 4);
  EXPECT_EQ(WPADGetMplsStatus_HLE(1), 0);
  Memory::Write32(kType, kFill);
  EXPECT_EQ(WPADProbe_HLE(1, kType), -1);
  // The type is cleared even though the probe failed.
  EXPECT_EQ(Memory::Read32(kType), 0u);
}

TEST_F(WpadReplacementsTest, InitialisationGatesTheDataFormatAndSyncToggles) {
  test_support::ExpectPassesInAFreshProcess([&] {
    // The flags live for the process: this is the only test that sets them.
    EXPECT_EQ(WPADGetStatus_HLE(), 0);
    // Before WPADInitSub the format calls answer -2. Afterwards reading gives format 0, while
    // setting format 7 is refused with -1.
    EXPECT_EQ(WPADGetDataFormat_HLE(0), -2);
    EXPECT_EQ(WPADSetDataFormat_HLE(0, 7), -2);
    EXPECT_EQ(WPADInitSub_HLE(), 0);
    EXPECT_EQ(WPADGetStatus_HLE(), 3);
    EXPECT_EQ(WPADGetDataFormat_HLE(0), 0);
    EXPECT_EQ(WPADSetDataFormat_HLE(0, 7), -1);
    EXPECT_EQ(WPADGetDataFormat_HLE(4), -6);
    EXPECT_EQ(WPADSetDataFormat_HLE(4, 0), -6);

    // Starting a sync that is already running returns 0; once stopped it can be started again. No
    // callback is stored yet, so the two stops must leave the queue at its old length.
    const size_t queued = PendingNandCallbacks().Size();
    EXPECT_EQ(WPADStartSimpleSync_HLE(), 1);
    EXPECT_EQ(WPADStartSimpleSync_HLE(), 0);
    EXPECT_EQ(WPADStopSimpleSync_HLE(), 1);
    EXPECT_EQ(WPADStartSimpleSync_HLE(), 1);
    EXPECT_EQ(WPADStopSimpleSync_HLE(), 1);
    EXPECT_EQ(PendingNandCallbacks().Size(), queued);
    // Returns the callback that was stored before, so the second call hands back the address given
    // in the first.
    EXPECT_EQ(WPADSetSyncDeviceCallback_HLE(0x80001234), 0u);
    EXPECT_EQ(WPADSetSyncDeviceCallback_HLE(0), 0x80001234u);
  });
}

TEST_F(WpadReplacementsTest, RegisteredCallbacksRunAtOnceWithChannelAndResult) {
  g_runs.clear();
  EXPECT_EQ(WPADControlMpls_HLE(0, 0, kCallback), 0);
  EXPECT_EQ(WPADControlMpls_HLE(2, 0, kCallback), -1);
  EXPECT_EQ(WPADGetInfoAsync_HLE(5, kFast, kCallback), -6);
  EXPECT_EQ(WPADControlLed_HLE(1, 0, kCallback), -1);
  // An unknown callback is skipped and the result stays.
  EXPECT_EQ(WPADControlLed_HLE(1, 0, kUnknownCallback), -1);
  EXPECT_EQ(WPADControlMpls_HLE(0, 0, kUnknownCallback), 0);
  // Six calls were made, but the two with the unknown address add no run, which leaves four in
  // call order.
  ASSERT_EQ(g_runs.size(), 4u);
  const std::pair<uint32_t, int32_t> expected[] = {{0, 0}, {2, -1}, {5, -6}, {1, -1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g_runs[i].r3, expected[i].first) << i;
    // The register is unsigned, so a result of -1 arrives as 0xFFFFFFFF and is turned back before
    // comparing.
    EXPECT_EQ(static_cast<int32_t>(g_runs[i].r4), expected[i].second) << i;
    EXPECT_EQ(g_runs[i].persistent, i >= 2) << i;  // the MotionPlus control runs on a scratch copy
  }
}

TEST_F(WpadReplacementsTest, StoppingTheSyncQueuesTheStoredCallback) {
  const size_t queued = PendingNandCallbacks().Size();
  WPADSetSyncDeviceCallback_HLE(kUnknownCallback);
  // The return value is 1 even though no sync was started, and an unregistered callback is dropped
  // instead of queued.
  EXPECT_EQ(WPADStopSimpleSync_HLE(), 1);
  EXPECT_EQ(PendingNandCallbacks().Size(), queued);
  WPADSetSyncDeviceCallback_HLE(kCallback);
  EXPECT_EQ(WPADStopSimpleSync_HLE(), 1);
  ASSERT_EQ(PendingNandCallbacks().Size(), queued + 1);
  // Entries leave the queue from the front, so the older ones are taken out first to reach the new
  // one.
  for (size_t i = 0; i < queued; ++i) PendingNandCallbacks().TakeFront();
  const std::optional<PendingNandCallback> entry = PendingNandCallbacks().TakeFront();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->callback, kCallback);
  EXPECT_EQ(entry->result, 1);
  EXPECT_EQ(entry->argument, 0u);
  WPADSetSyncDeviceCallback_HLE(0);  // none stored for the next test
}

TEST_F(WpadReplacementsTest, CalibrationRecordsOfAServedChannel) {
  WPADGetMplsCalibration_HLE(0, kFast, kSlow);
  const float expected[6] = {8192.0f, -4352.0f, 8192.0f, -4352.0f, 8192.0f, 4352.0f};
  for (uint32_t i = 0; i < 6; ++i) {
    // The fast and slow records share their six floats and differ just in the last word, 1200
    // against 270.
    EXPECT_EQ(FloatAt(kFast + 4 * i), expected[i]) << i;
    EXPECT_EQ(FloatAt(kSlow + 4 * i), expected[i]) << i;
  }
  EXPECT_EQ(Memory::Read32(kFast + 24), 1200u);
  EXPECT_EQ(Memory::Read32(kSlow + 24), 270u);
  Memory::Write32(kFast + 24, kFill);
  // On a served channel either record may be left out: with a slow address of 0 the fast one is
  // still written.
  WPADGetMplsCalibration_HLE(0, kFast, 0);
  EXPECT_EQ(Memory::Read32(kFast + 24), 1200u);
}

TEST_F(WpadReplacementsTest, AnUnservedChannelReportsTheGamesStoredCalibration) {
  constexpr uint32_t kBlock = 0x80300000;
  // The game keeps one block address per channel in a table of 4-byte entries, so channel 2 is the
  // third entry. In the block the slow record follows the fast one at once: 2208 + 7 * 4 = 2236.
  Memory::Write32(0x807083D0 + 4 * 2, kBlock);
  for (uint32_t i = 0; i < 7; ++i) {
    Memory::Write32(kBlock + 2208 + 4 * i, 100 + i);
    Memory::Write32(kBlock + 2236 + 4 * i, 200 + i);
  }
  // On an unserved channel one missing address stops the whole call, so the fast record keeps its
  // fill.
  WPADGetMplsCalibration_HLE(2, kFast, 0);
  EXPECT_EQ(Memory::Read32(kFast), kFill);
  WPADGetMplsCalibration_HLE(2, kFast, kSlow);
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(Memory::Read32(kFast + 4 * i), 100 + i) << i;
    EXPECT_EQ(Memory::Read32(kSlow + 4 * i), 200 + i) << i;
  }
}

TEST_F(WpadReplacementsTest, InformationRecordOfAServedChannel) {
  EXPECT_EQ(WPADGetInfoAsync_HLE(0, kFast, 0), 0);
  EXPECT_EQ(Bytes(kFast, 22), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1}));
  // A record address of 0 gives -1 although the channel is served.
  EXPECT_EQ(WPADGetInfoAsync_HLE(0, 0, 0), -1);
}
}  // namespace
