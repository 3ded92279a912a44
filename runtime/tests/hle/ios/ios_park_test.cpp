// Synchronous requests on network descriptors: finished, deferred and parked, and not deferrable.
#include "hle/ios/ios_park.h"
#include "hle/net/network_devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "config/runtime_config_file.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/net/deferred_dns.h"
#include "hle/os/guest_os_fixture.h"
#include "hle/os/guest_threads_fixture.h"
#include "hle/os/sleep_wakeup.h"

namespace {
constexpr uint32_t kVectors = 0x80120000;

class IosPark : public GuestOsTest {
 protected:
  void SetUp() override {
    GuestOsTest::SetUp();
    // The setting is shared by the whole process, so it is saved for TearDown. It must be on
    // before the open below, or "/dev/net/ip/top" would not be found.
    saved_ = RuntimeConfigFile::Get().network_enabled;
    RuntimeConfigFile::Get().network_enabled = true;
    PutText(0x80121000, "/dev/net/ip/top");
    ipTop_ = NAND_IOS_Open_HLE(0x80121000, 0);
    MakeRunning(kThreadA, 16);
  }
  void TearDown() override {
    NAND_IOS_Close_HLE(ipTop_);
    RuntimeConfigFile::Get().network_enabled = saved_;
  }
  static void PutText(uint32_t at, const char* text) {
    // When the loop meets the NUL, the comma expression writes the terminator and then yields
    // false, which ends the loop.
    for (uint32_t i = 0; text[i] != '\0' || (Memory::Write8(at + i, 0), false); ++i) Memory::Write8(at + i, text[i]);
  }
  // A getaddrinfo of a name that the resolver refuses.
  void LookUp() {
    // The replacement resolver stays in force until LookUp returns, so the whole request has to
    // run inside this function.
    const NetworkHle::ScopedDnsResolver refusing(&Refuse);
    PutText(0x80121100, "nowhere.invalid");
    Memory::Write32(kVectors, 0x80121100);
    // The 15 characters of the name plus its NUL. The second entry, below, is the 2000-byte
    // output.
    Memory::Write32(kVectors + 4, 16);
    Memory::Write32(kVectors + 8, 0x80122000);
    Memory::Write32(kVectors + 12, 2000);
    // Descriptor, command, input count, output count and table go into r3 to r7, in the argument
    // order of NAND_IOS_Ioctlv_HLE.
    ctx_.r[3] = static_cast<uint32_t>(ipTop_);
    ctx_.r[4] = NetworkHle::kAddressLookupCommand;
    ctx_.r[5] = 1;
    ctx_.r[6] = 1;
    ctx_.r[7] = kVectors;
    NAND_IOS_Ioctlv_Entry_HLE(&ctx_);
  }
  static platform::Resolution Refuse(const std::string&, const std::string&, const platform::ResolverHints&, size_t) {
    return {-2, 0, {}};
  }

  std::optional<bool> saved_;
  int32_t ipTop_ = 0;
};

// The thread cannot park while rescheduling is disabled; its result must still arrive.
TEST_F(IosPark, ADeferredRequestThatCannotParkStillGetsItsResult) {
  // Without an open network descriptor the request would be refused early and the waiting never
  // reached.
  ASSERT_GE(ipTop_, 2000);
  GuestOs::SetRescheduleDisableCount(1);
  LookUp();
  EXPECT_EQ(static_cast<int32_t>(ctx_.r[3]), NetworkHle::kLookupFailed);
  // The stack pointer is back where it was. The two checks below read the released frame's bytes,
  // which are still in memory.
  EXPECT_EQ(ctx_.r[1], kStackTop);
  EXPECT_EQ(Memory::Read32(kStackTop - 64), kStackTop);  // the carved frame's back chain
  EXPECT_EQ(GuestOs::Word(kStackTop - 16), 0u);           // its queue is empty again
  EXPECT_EQ(GuestOs::State(kThreadA), GuestOs::ThreadState::kRunning);
}

TEST_F(IosPark, WithoutRoomForAFrameTheRequestFinishesAtOnce) {
  IosWaitQueueFrame frame;
  // A stack pointer of 32 leaves no room below it for the 64-byte frame, so no wait queue can be
  // placed.
  InitializeIosWaitQueueFrame(frame, 32);
  EXPECT_FALSE(frame.valid);
  ctx_.r[1] = 32;
  LookUp();
  EXPECT_EQ(static_cast<int32_t>(ctx_.r[3]), NetworkHle::kLookupFailed);
  EXPECT_EQ(ctx_.r[1], 32u);
}

TEST_F(IosPark, RequestsThatAreNotDeferredTakeTheOrdinaryRoute) {
  ctx_.r[3] = static_cast<uint32_t>(ipTop_);
  ctx_.r[4] = 29;  // answered 0 by the device
  ctx_.r[7] = kVectors;
  NAND_IOS_Ioctlv_Entry_HLE(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  // r3 has to be loaded again, because the previous answer replaced the descriptor.
  ctx_.r[3] = static_cast<uint32_t>(ipTop_);
  ctx_.r[4] = 30;  // answered 0 by the device
  NAND_IOS_Ioctl_Entry_HLE(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  // Descriptor 1 is the file-system device, so this shows the same entry point serving a device
  // outside the network.
  ctx_.r[3] = 1;
  ctx_.r[4] = 5;
  NAND_IOS_Ioctl_Entry_HLE(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
}

TEST_F(IosPark, ALostTokenGivesInvalidAndTheProcessGoesOn) {
  int32_t value = 7;
  // Neither token was handed out here, so nothing can be taken. The null result pointer below must
  // be tolerated for such a token.
  EXPECT_FALSE(Network_HLE_TakeSyncResult(0, &value));
  EXPECT_FALSE(Network_HLE_TakeSyncResult(12345, nullptr));
  EXPECT_FALSE(Network_HLE_IsSyncPending(12345));
}

// A device whose one request finishes only when a test says so.
namespace held {
constexpr uint64_t kToken = 9;
// Guest address of the wait queue that Start was given; thread B needs it to wake the sleeper.
uint32_t g_queue = 0;
// Empty means that the request has not finished.
std::optional<int32_t> g_result;
NetworkSyncStart Start(uint32_t waitQueue) {
  g_queue = waitQueue;
  return {kNetworkSyncDeferred, 0, kToken};
}
bool TakeResult(uint64_t token, int32_t* result) {
  // A result can be taken once: the exchange below empties g_result, so a second call with the
  // same token returns false.
  if (token != kToken || !g_result) return false;
  *result = *std::exchange(g_result, std::nullopt);
  return true;
}
bool IsPending(uint64_t token) { return token == kToken; }
bool Settle(CpuContext*) { return false; }
// 0 differs from both 42 and -101, so a request that wrongly took this route would show in the
// tests' return values.
int32_t Ordinary() { return 0; }
// The last field limits the wait on the host to 20 ms, the figure that appears in the timeout
// message.
constexpr IosDeferral kDeferral{nullptr, nullptr, &TakeResult, &IsPending, &Settle, std::chrono::milliseconds(20)};
}  // namespace held

class ParkedRequest : public GuestThreadsTest {
 protected:
  void SetUp() override {
    GuestThreadsTest::SetUp();
    // These globals outlive a test, and a leftover result would finish the next request too early.
    held::g_queue = 0;
    held::g_result.reset();
  }
};

TEST_F(ParkedRequest, AParkedRequestIsWokenByItsCompletionAndTakesItsResult) {
  MakeRunning(kThreadA, 16);
  // Thread A must be a fiber itself before the scheduler can switch from it to B and back.
  ASSERT_TRUE(Fiber::GuestFiberManager::RegisterMainThreadAsFiber(kThreadA, &ctx_));
  bool completed = false;
  MakeFiberThread(kThreadB, [&](CpuContext* ctx) {
    EXPECT_EQ(GuestOs::State(kThreadA), GuestOs::ThreadState::kWaiting) << "A sleeps on its frame's queue";
    // The result has to be in place before the wakeup, since A resumes inside that call and looks
    // for it.
    held::g_result = 42;
    completed = true;
    ctx->r[3] = held::g_queue;
    OSWakeupThread_HLE_8004ef10(ctx);  // A is more urgent: it runs at once
  });
  // A lower number is more urgent: with 20 against A's 16, B gets to run when A goes to sleep.
  MakeReady(kThreadB, 20);
  // The call returns after B has run. Its answer of 42 was not yet set when the request started,
  // so it must have been collected after the sleep.
  EXPECT_EQ(RunParkableNetworkRequest(&ctx_, held::kDeferral, &held::Start, &held::Ordinary), 42);
  EXPECT_TRUE(completed);
  // The queue sits 48 bytes into the 64-byte frame, which is kStackTop - 16.
  EXPECT_EQ(held::g_queue, kStackTop - 64 + 48);
  EXPECT_EQ(ctx_.r[1], kStackTop);
  EXPECT_EQ(GuestOs::CurrentThread(), kThreadA);
}

TEST_F(ParkedRequest, ARequestThatCannotParkAndNeverFinishesAnswersItsErrorAfterTheLimit) {
  MakeRunning(kThreadA, 16);
  // The thread may not sleep and nothing here sets g_result, so the host wait must end through its
  // time limit.
  GuestOs::SetRescheduleDisableCount(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunParkableNetworkRequest(&ctx_, held::kDeferral, &held::Start, &held::Ordinary), -101);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("[nand] deferred network request token=9 unanswered after 20 ms on the host; "
                                 "answering -101\n"));
  EXPECT_EQ(GuestOs::State(kThreadA), GuestOs::ThreadState::kRunning);
}
}  // namespace
