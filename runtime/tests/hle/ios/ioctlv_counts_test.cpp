// Hostile ioctlv vector counts and tables against every device that reads a vector list, through every entry the
// game reaches: the synchronous call, the entry that may park the thread, the asynchronous call and, for the
// network devices, their own ioctlv entry. Each is refused with the device's answer and the process goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/runtime_config_file.h"
#include "cpu/cpu_context.h"
#include "hle/ios/ios_async_calls.h"
#include "hle/ios/ios_fixture.h"
#include "hle/nand/nand_test_support.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "hle/net/network_devices.h"

namespace {
using namespace ios_test;

struct Request {
  const char* name;
  uint32_t numIn;
  uint32_t numOut;
  uint32_t table;
};
constexpr Request kRequests[] = {
    {"0xFFFFFFFF + 1 inputs and outputs, 0 in 32 bits", 0xFFFFFFFF, 1, kTable},
    {"1 + 0xFFFFFFFF", 1, 0xFFFFFFFF, kTable},
    {"0x80000000 + 0x80000000", 0x80000000, 0x80000000, kTable},
    {"0xFFFFFFFF + 0xFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF, kTable},
    {"0x20000000 inputs, whose table is 0 bytes in 32 bits", 0x20000000, 0, kTable},
    {"33 inputs", 33, 0, kTable},
    {"17 + 16", 17, 16, kTable},
    {"a table running off the end of MEM1", 1, 1, kLastMem1Byte - 7},
    {"a table running off the end of the address space", 1, 0, 0xFFFFFFF8},
    {"an unmapped table", 1, 1, nand_test::kUnmapped},
    {"no table", 1, 1, 0},
};

struct Device {
  std::string path;  // a NAND file when not under "/dev/"
  uint32_t command;  // one that reads its vectors
  int32_t refused;
};

class HostileVectorCounts : public IosTest {
 protected:
  void SetUp() override {
    IosTest::SetUp();
    savedNetwork_ = RuntimeConfigFile::Get().network_enabled;
    RuntimeConfigFile::Get().network_enabled = true;
    while (PendingNandCallbacks().TakeFront()) {
    }
  }
  void TearDown() override {
    while (PendingNandCallbacks().TakeFront()) {
    }
    RuntimeConfigFile::Get().network_enabled = savedNetwork_;
  }

  // The synchronous call, the parking entry and the asynchronous call's queued result, in that order.
  static std::vector<int32_t> ThroughEveryEntry(int32_t fd, uint32_t command, const Request& request) {
    std::vector<int32_t> results;
    results.push_back(NAND_IOS_Ioctlv_HLE(fd, command, request.numIn, request.numOut, request.table));
    CpuContext ctx{};
    ctx.r[3] = static_cast<uint32_t>(fd);
    ctx.r[4] = command;
    ctx.r[5] = request.numIn;
    ctx.r[6] = request.numOut;
    ctx.r[7] = request.table;
    NAND_IOS_Ioctlv_Entry_HLE(&ctx);
    results.push_back(static_cast<int32_t>(ctx.r[3]));
    EXPECT_EQ(IOS_IoctlvAsync_HLE(fd, command, request.numIn, request.numOut, request.table, 0x80005000, 7), 0);
    const auto queued = PendingNandCallbacks().TakeFront();
    results.push_back(queued ? queued->result : 1);
    EXPECT_FALSE(PendingNandCallbacks().TakeFront()) << "one callback";
    return results;
  }

 private:
  std::optional<bool> savedNetwork_;
};

TEST_F(HostileVectorCounts, EveryDeviceRefusesThemThroughEveryEntry) {
  nand_test::WriteFile(Host("file.bin"), "0123456789");
  const Device devices[] = {
      {"/dev/fs", 4, -101},
      {"/dev/es", 7, -101},
      {"/dev/dolphin", 1, -101},
      {"/dev/sha", 0, -101},
      {Guest("file.bin"), 4, 0},  // a NAND file reads no vectors: every ioctlv answers 0
      {"/dev/net/kd/request", 15, -28},
      {"/dev/net/kd/time", 23, -28},
      {"/dev/net/ncd/manage", 3, -28},
      {"/dev/net/ip/top", 13, -28},
      {"/dev/net/ip/top", 24, -28},  // the address look-up, which defers
      {"/dev/net/ssl", 1, -28},
  };
  for (const Device& device : devices) {
    const int32_t fd = OpenPath(device.path, 1);
    ASSERT_GT(fd, 0) << device.path;
    for (const Request& request : kRequests) {
      SCOPED_TRACE(device.path + " command " + std::to_string(device.command) + ": " + request.name);
      EXPECT_EQ(ThroughEveryEntry(fd, device.command, request), std::vector<int32_t>(3, device.refused));
      if (Network_HLE_IsFd(fd)) {
        EXPECT_EQ(Network_HLE_Ioctlv(fd, device.command, request.numIn, request.numOut, request.table), -28);
      }
    }
    if (fd != kIosFsFd && fd != kIosEsFd && fd != kIosDolphinFd) {
      EXPECT_EQ(NAND_IOS_Close_HLE(fd), 0);
    }
  }
}
}  // namespace
