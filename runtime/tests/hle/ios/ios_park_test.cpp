// Synchronous requests on network descriptors: finished, deferred and parked, and not deferrable.
#include "hle/ios/ios_park.h"
#include "hle/net/network_devices.h"

#include <gtest/gtest.h>

#include "config/runtime_config_file.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/os/guest_os_fixture.h"

namespace {
constexpr uint32_t kVectors = 0x80120000;

class IosPark : public GuestOsTest {
 protected:
  void SetUp() override {
    GuestOsTest::SetUp();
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
    for (uint32_t i = 0; text[i] != '\0' || (Memory::Write8(at + i, 0), false); ++i) Memory::Write8(at + i, text[i]);
  }
  void LookUp() {
    ctx_.r[3] = static_cast<uint32_t>(ipTop_);
    ctx_.r[4] = NetworkHle::kAddressLookupCommand;
    ctx_.r[5] = 0;
    ctx_.r[6] = 0;
    ctx_.r[7] = kVectors;
    NAND_IOS_Ioctlv_Entry_HLE(&ctx_);
  }

  std::optional<bool> saved_;
  int32_t ipTop_ = 0;
};

// The thread cannot park while rescheduling is disabled; its result must still arrive.
TEST_F(IosPark, ADeferredRequestThatCannotParkStillGetsItsResult) {
  ASSERT_GE(ipTop_, 2000);
  GuestOs::SetRescheduleDisableCount(1);
  LookUp();
  EXPECT_EQ(static_cast<int32_t>(ctx_.r[3]), NetworkHle::kLookupFailed);
  EXPECT_EQ(ctx_.r[1], kStackTop);
  EXPECT_EQ(Memory::Read32(kStackTop - 64), kStackTop);  // the carved frame's back chain
  EXPECT_EQ(GuestOs::Word(kStackTop - 16), 0u);           // its queue is empty again
  EXPECT_EQ(GuestOs::State(kThreadA), GuestOs::ThreadState::kRunning);
}

TEST_F(IosPark, WithoutRoomForAFrameTheRequestFinishesAtOnce) {
  IosWaitQueueFrame frame;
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
  ctx_.r[3] = static_cast<uint32_t>(ipTop_);
  ctx_.r[4] = 30;  // answered 0 by the device
  NAND_IOS_Ioctl_Entry_HLE(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  ctx_.r[3] = 1;
  ctx_.r[4] = 5;
  NAND_IOS_Ioctl_Entry_HLE(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
}

TEST_F(IosPark, ALostTokenGivesInvalidAndTheProcessGoesOn) {
  int32_t value = 7;
  EXPECT_FALSE(Network_HLE_TakeSyncResult(0, &value));
  EXPECT_FALSE(Network_HLE_TakeSyncResult(12345, nullptr));
  EXPECT_FALSE(Network_HLE_IsSyncPending(12345));
}
}  // namespace
