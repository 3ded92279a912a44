// The network descriptor table, the routing of ioctl and ioctlv, and the asynchronous IOS calls.
#include "hle/net/network_devices.h"

#include <gtest/gtest.h>

#include "hle/ios/ios_async_calls.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "hle/net/kd_devices.h"
#include "hle/net/net_fixture.h"

namespace {
using namespace net_test;
using NetworkHle::DeviceKind;
using NetworkHle::NetworkDeviceTable;

// Checks the descriptor table by itself, then the Network_HLE calls and the asynchronous IOS calls
// built on it. Opening a path yields a descriptor, and that descriptor decides which device
// handles a later ioctl or ioctlv. For ioctlv, guest memory holds a table of address and length
// pairs, inputs before outputs. Asynchronous calls return 0 at once and leave the real result in
// the pending callback queue, which tests must empty before they look for their own entries.
TEST(NetworkDeviceTable, DescriptorsCountFrom2000AndAreNeverReused) {
  NetworkDeviceTable table;
  EXPECT_EQ(table.Open("/dev/net/ip/top", true), 2000);
  EXPECT_EQ(table.Open("/dev/net/ip/top", true), 2001);
  EXPECT_EQ(table.Open("/dev/net/ip/top", true), 2002);
  EXPECT_TRUE(table.Close(2001));
  EXPECT_FALSE(table.Close(2001));
  // 2001 is free again, yet the count goes on, so a stale descriptor cannot reach a newer device.
  EXPECT_EQ(table.Open("/dev/net/ip/top", true), 2003);
  EXPECT_EQ(table.KindOf(2003), DeviceKind::IpTop);
  EXPECT_FALSE(table.IsFd(2001));
}

TEST(NetworkDeviceTable, OnlyExactPathsAreNetworkDevices) {
  NetworkDeviceTable table;
  for (const char* path : {"/dev/net/ip/top/", "/dev/net/IP/top", "/dev/net/kd", "/dev/net/ssl2"}) {
    // The table answers 0 for a path that is not its own, while a null path given to
    // Network_HLE_OpenDevice is an error, -101.
    EXPECT_EQ(table.Open(path, true), 0) << path;
  }
  EXPECT_EQ(table.KindOf(table.Open("/dev/net/ncd/manage", true)), DeviceKind::NcdManage);
  EXPECT_EQ(Network_HLE_OpenDevice(nullptr, 0), -101);
}

TEST(NetworkDeviceTable, SwitchedOffNetworkRefusesIpTopAndSslWithOneMessage) {
  NetworkDeviceTable table;
  testing::internal::CaptureStderr();
  EXPECT_EQ(table.Open("/dev/net/ssl", false), 0);
  EXPECT_EQ(table.Open("/dev/net/ip/top", false), 0);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "[net] networking is disabled in Config.toml; online play is unavailable\n");
  // The kd devices open even with networking off, and the number 2000 shows that the refused opens
  // used up none.
  EXPECT_EQ(table.Open("/dev/net/kd/time", false), 2000);
}

class NetworkRouting : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // Has to come before the open, which is refused while networking is off.
    RuntimeConfigFile::Get().network_enabled = true;
    ipTop_ = Network_HLE_OpenDevice("/dev/net/ip/top", 0);
  }
  void TearDown() override {
    Network_HLE_Close(ipTop_);
    NetTest::TearDown();
  }
  int32_t ipTop_ = 0;
};

TEST_F(NetworkRouting, IoctlsReachTheIpTopHandlerAndUnknownDescriptorsAreInvalid) {
  Words(kIn, {2, 1, 0});
  // This 0 is the new socket's number, the first slot of the table that NetTest emptied.
  EXPECT_EQ(Network_HLE_Ioctl(ipTop_, 15, kIn, 12, 0, 0), 0);
  EXPECT_EQ(Network_HLE_Ioctl(ipTop_, 20, 0, 0, 0, 0), 0);
  // Descriptors start at 2000, so 1999 can never be open.
  EXPECT_EQ(Network_HLE_Ioctl(1999, 20, 0, 0, 0, 0), -101);
  EXPECT_EQ(Network_HLE_Ioctlv(1999, 29, 0, 0, kData), -101);
  EXPECT_EQ(Network_HLE_Close(1999), -101);
}

TEST_F(NetworkRouting, KdAndNcdDescriptorsReachTheirDevices) {
  const int32_t request = Network_HLE_OpenDevice("/dev/net/kd/request", 0);
  const int32_t time = Network_HLE_OpenDevice("/dev/net/kd/time", 0);
  const int32_t ncd = Network_HLE_OpenDevice("/dev/net/ncd/manage", 0);
  Words(kData, {0, 0, 0, 0});
  // A table of one vector, the 16 bytes at kData, which the kd device uses as its output buffer.
  Words(kIn, {kData, 16});
  EXPECT_EQ(Network_HLE_Ioctlv(request, 15, 0, 1, kIn), 0);
  EXPECT_EQ(Memory::Read64(kData + 4), NetworkHle::kRuntimeUserId);
  EXPECT_EQ(Network_HLE_Ioctl(time, 22, 0, 0, kOut, 4), -9);
  Words(kIn, {kData, 24});
  EXPECT_EQ(Network_HLE_Ioctlv(ncd, 3, 0, 1, kIn), 0);
  EXPECT_EQ(Memory::Read8(kData + 8), 0xA7);
  EXPECT_EQ(Network_HLE_Ioctl(ncd, 3, 0, 0, 0, 0), 0);
  for (int32_t fd : {request, time, ncd}) EXPECT_EQ(Network_HLE_Close(fd), 0);
}

TEST_F(NetworkRouting, VectorTablesAreCheckedBeforeTheyAreRead) {
  // 31 + 2 is 33 vectors, one over the limit; 16 + 16 is 32 and passes.
  EXPECT_EQ(Network_HLE_Ioctlv(ipTop_, 29, 31, 2, kData), -28);
  EXPECT_EQ(Network_HLE_Ioctlv(ipTop_, 29, 16, 16, kData), 0);
  // A vector takes 8 bytes, and only 4 are left before memory ends at 0x81800000.
  EXPECT_EQ(Network_HLE_Ioctlv(ipTop_, 29, 1, 0, 0x817FFFFC), -28);
  EXPECT_EQ(Network_HLE_Ioctlv(ipTop_, 29, 1, 0, 0), -28);
  EXPECT_EQ(Network_HLE_Ioctlv(ipTop_, 27, 0, 0, 0), 0);  // no vectors: no table to read
}

TEST_F(NetworkRouting, AnOpenPathRunningOffGuestMemoryIsNotADevice) {
  // Takes out what earlier tests left, so that the next entry is this test's own.
  while (PendingNandCallbacks().TakeFront()) {
  }
  constexpr uint32_t kLastBytes = 0x817FFFF0;
  // Fills the last 16 bytes of memory without a terminating zero, so the path has no end within
  // it. The call still returns 0, and the failure arrives in the callback.
  for (uint32_t i = 0; i < 16; ++i) Memory::Write8(kLastBytes + i, '/');
  EXPECT_EQ(IOS_OpenAsync_HLE(kLastBytes, 0, 0x80005000, 0), 0);
  const auto entry = PendingNandCallbacks().TakeFront();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->result, -106);
}

TEST_F(NetworkRouting, AsynchronousCallsQueueOneCallbackWithTheResult) {
  while (PendingNandCallbacks().TakeFront()) {
  }
  Memory::WriteGuestString(kData, "/dev/net/kd/request");
  EXPECT_EQ(IOS_OpenAsync_HLE(kData, 0, 0x80005000, 0x1234), 0);
  EXPECT_EQ(IOS_IoctlAsync_8003BA80(ipTop_, 20, 0, 0, 0, 0, 0x80005000, 0x99), 0);
  EXPECT_EQ(IOS_CloseAsync_HLE(1999, 0x80005000, 0x77), 0);
  std::vector<PendingNandCallback> queued;
  while (const auto entry = PendingNandCallbacks().TakeFront()) queued.push_back(*entry);
  ASSERT_EQ(queued.size(), 3u);
  // The exact number depends on how many opens came before in the process, so only the lower bound
  // is checked.
  EXPECT_GE(queued[0].result, 2000);
  EXPECT_EQ(queued[0].argument, 0x1234u);
  EXPECT_EQ(queued[1].result, 0);
  EXPECT_EQ(queued[2].result, -101);
  // The fixture closes only ipTop_; this descriptor came from the queued open.
  Network_HLE_Close(queued[0].result);
}
}  // namespace
