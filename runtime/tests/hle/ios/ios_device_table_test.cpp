// The IOS entry points route through the installed device rows: by path to open, by descriptor otherwise.
#include "hle/ios/ios_device_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "hle/ios/ios_fixture.h"
#include "hle/ios/ios_park.h"

namespace {
using namespace ios_test;

// Installs three made-up device rows and checks which handler each IOS entry point reaches.
// Opening tries the rows in table order until one returns a descriptor; later calls find their row
// through ownsFd. The handlers log themselves in g_calls and return a value that can be
// recognised, so a test sees both the route and the result. The fixture empties that log before
// each test and holds the rows for as long as the test lives.
constexpr int32_t kExactFd = 7001;
constexpr int32_t kPrefixFd = 7002;
constexpr int32_t kFileFd = 7003;

std::vector<std::string> g_calls;

int32_t Record(const std::string& call, int32_t result) {
  g_calls.push_back(call);
  return result;
}

bool OwnsExact(int32_t fd) { return fd == kExactFd; }
bool OwnsPrefix(int32_t fd) { return fd == kPrefixFd; }
bool OwnsFile(int32_t fd) { return fd == kFileFd; }
int32_t OpenExact(const std::string& path, uint32_t) { return Record("exact " + path, kExactFd); }
// Declines everything but "/dev/test/mine".
int32_t OpenPrefix(const std::string& path, uint32_t) {
  // Returning 0 declines the path, and the search goes on with the rows that follow.
  return Record("prefix " + path, path == "/dev/test/mine" ? kPrefixFd : 0);
}
int32_t OpenFile(const std::string& path, uint32_t) { return Record("file " + path, kFileFd); }
int32_t Close(int32_t fd) { return Record("close " + std::to_string(fd), 0); }
// Returns the requested length, which shows that the argument arrived.
int32_t ReadBytes(int32_t fd, uint32_t, uint32_t length) {
  return Record("read " + std::to_string(fd), int32_t(length));
}
int32_t Ioctl(int32_t fd, uint32_t command, uint32_t, uint32_t, uint32_t, uint32_t) {
  return Record("ioctl " + std::to_string(fd), int32_t(command));
}
// Finishes at once with 55, a value that Ioctl would not return for command 12, so the caller can
// tell which of the two ran.
NetworkSyncStart StartIoctl(int32_t fd, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t waitQueue) {
  Record("start " + std::to_string(fd) + " queue " + std::to_string(waitQueue), 0);
  return {kNetworkSyncFinished, 55, 0};
}

constexpr IosDeferral kDeferral{.startIoctl = &StartIoctl};

// Order matters: "/dev/test/prefix-first" also fits the prefix of the second row, so the exact row
// has to stand before it. The third row takes paths that don't start with "/dev/". Handlers left
// out stay null, and the tests below rely on that.
constexpr IosDevice kRows[] = {
    {.path = "/dev/test/prefix-first",
     .match = IosPathMatch::Exact,
     .ownsFd = &OwnsExact,
     .open = &OpenExact,
     .close = &Close,
     .read = &ReadBytes},
    {.path = "/dev/test/",
     .match = IosPathMatch::Prefix,
     .ownsFd = &OwnsPrefix,
     .open = &OpenPrefix,
     .ioctl = &Ioctl,
     .deferral = &kDeferral},
    {.path = "/dev/", .match = IosPathMatch::Outside, .ownsFd = &OwnsFile, .open = &OpenFile},
};

class IosDeviceTable : public IosTest {
 protected:
  void SetUp() override {
    IosTest::SetUp();
    g_calls.clear();
  }
  ScopedIosDevices rows_{kRows};
};

TEST_F(IosDeviceTable, PathsGoToTheFirstMatchingRowThatTakesThem) {
  EXPECT_EQ(OpenPath("/dev/test/prefix-first", 0), kExactFd);
  EXPECT_EQ(OpenPath("/dev/test/mine", 0), kPrefixFd);
  EXPECT_EQ(OpenPath("save/file.bin", 0), kFileFd);
  testing::internal::CaptureStderr();
  // The prefix handler is asked and logs the call, but "/dev/fs" fits no row, so g_calls holds
  // four entries for five paths.
  EXPECT_EQ(OpenPath("/dev/test/other", 0), -106);  // declined, and no other row matches
  EXPECT_EQ(OpenPath("/dev/fs", 0), -106);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[nand] IOS_Open: unknown device '/dev/test/other' mode=0\n"
            "[nand] IOS_Open: unknown device '/dev/fs' mode=0\n");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"exact /dev/test/prefix-first", "prefix /dev/test/mine",
                                               "file save/file.bin", "prefix /dev/test/other"}));
}

TEST_F(IosDeviceTable, DescriptorsGoToTheirRowAndMissingHandlersAnswerForIt) {
  EXPECT_EQ(NAND_IOS_Read_HLE(kExactFd, kOut, 9), 9);
  EXPECT_EQ(NAND_IOS_Close_HLE(kExactFd), 0);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(kPrefixFd, 12, 0, 0, 0, 0), 12);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"read 7001", "close 7001", "ioctl 7002"}));
  // A missing close, ioctl or ioctlv handler answers 0 in silence, whereas a missing read handler
  // is treated like an unknown descriptor: -101 and a line in the log.
  EXPECT_EQ(NAND_IOS_Close_HLE(kFileFd), 0);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(kExactFd, 12, 0, 0, 0, 0), 0);
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(kPrefixFd, 12, 0, 0, 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NAND_IOS_Read_HLE(kPrefixFd, kOut, 9), -101);
  // No row owns descriptor 1.
  EXPECT_EQ(NAND_IOS_Close_HLE(1), -101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[nand] IOS_Read: invalid fd=7002\n[nand] IOS_Close: invalid fd=1\n");
}

TEST_F(IosDeviceTable, ARowsDeferralStartsItsSynchronousRequests) {
  CpuContext ctx{};
  ctx.r[1] = 32;  // no room for a wait frame: queue 0
  // The entry takes its arguments from the guest registers, descriptor in r3 and command in r4,
  // and leaves its result in r3, so r3 has to be loaded again before the second call.
  ctx.r[3] = kPrefixFd;
  ctx.r[4] = 12;
  NAND_IOS_Ioctl_Entry_HLE(&ctx);
  // The row has a plain ioctl handler too, which would have answered 12; 55 shows that the
  // deferral goes first.
  EXPECT_EQ(ctx.r[3], 55u);
  ctx.r[3] = kExactFd;
  NAND_IOS_Ioctl_Entry_HLE(&ctx);
  // This row has neither a deferral nor an ioctl handler, so the default 0 comes back and nothing
  // is logged.
  EXPECT_EQ(ctx.r[3], 0u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"start 7002 queue 0"}));
}
}  // namespace
