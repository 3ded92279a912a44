// Descriptor spaces, NAND files through IOS, GETFILESTATS and the checks on guest buffers.
#include "hle/ios/ios_dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_fixture.h"
#include "hle/ios/sha_device.h"
#include "hle/nand/ios_descriptor_ranges.h"
#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_test_support.h"
#include "hle/net/kd_devices.h"
#include "hle/net/network_devices.h"

namespace {
using namespace ios_test;
using nand_test::ReadFile;
using nand_test::WriteFile;

using IosDescriptors = IosTest;

// Drives the guest-facing IOS calls (open, close, read, write, seek, ioctl and ioctlv) and
// compares their answers with host files and guest memory. A test gets a descriptor from OpenPath,
// which puts the path text into guest memory, and hands it to the later calls, where its number
// selects the device that answers. Guest(name) and Host(name) are two views of one file: tests
// prepare or inspect it on the host and work on it through the guest path. The three fixture
// aliases name the same class and merely group the tests into numbering, NAND files and buffer
// checks.
TEST_F(IosDescriptors, FixedDevicesKeepTheirNumbersAndSurviveClose) {
  EXPECT_EQ(OpenPath("/dev/fs", 0), 1);
  EXPECT_EQ(OpenPath("/dev/fs", 0), 1);
  EXPECT_EQ(OpenPath("/dev/es", 0), 3);
  EXPECT_EQ(OpenPath("/dev/dolphin", 0), 4);
  // Closing a fixed number reports success but does not retire it: command 5 on descriptor 1 still
  // answers 0 afterwards.
  EXPECT_EQ(NAND_IOS_Close_HLE(1), 0);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(1, 5, 0, 0, 0, 0), 0);
  for (uint32_t command : {0u, 7u, 30u, 1000u}) EXPECT_EQ(NAND_IOS_Ioctl_HLE(3, command, 0, 0, 0, 0), 0);
}

TEST_F(IosDescriptors, HashingContextsCountUpAndAreNeverReused) {
  const int32_t first = OpenPath("/dev/sha", 0);
  // A lower bound here and relative numbers below keep the test independent of how many contexts
  // were opened earlier in the process.
  EXPECT_GE(first, 65537);
  EXPECT_EQ(OpenPath("/dev/sha", 0), first + 1);
  EXPECT_EQ(OpenPath("/dev/sha", 0), first + 2);
  EXPECT_EQ(NAND_IOS_Close_HLE(first + 1), 0);
  // The gap left by the close is not filled: if first is 65537, then 65538 was closed and this
  // open gives 65540.
  EXPECT_EQ(OpenPath("/dev/sha", 0), first + 3);
  EXPECT_EQ(NAND_IOS_Close_HLE(first + 1), -101);
  for (int32_t fd : {first, first + 2, first + 3}) EXPECT_EQ(NAND_IOS_Close_HLE(fd), 0);
}

TEST_F(IosDescriptors, NandFilesAndNetworkDevicesTakeTheirOwnRanges) {
  WriteFile(Host("file.bin"), "0123456789");
  const int32_t nand = OpenPath(Guest("file.bin"), 1);
  // 100 is just the floor for NAND numbers; the range check that follows is the stricter test.
  EXPECT_GE(nand, 100);
  EXPECT_TRUE(InIosDescriptorRanges(kNandDescriptors, nand)) << nand;
  const int32_t network = OpenPath("/dev/net/kd/request", 0);
  EXPECT_TRUE(InIosDescriptorRanges(kNetworkDescriptors, network)) << network;
  EXPECT_EQ(NAND_IOS_Close_HLE(network), 0);
  EXPECT_EQ(NAND_IOS_Close_HLE(nand), 0);
  EXPECT_EQ(NAND_IOS_Close_HLE(nand), -101);
}

// Each counted family goes from the end of one of its ranges to the start of the next, never into another
// family's numbers (network numbers once ran on into the hashing contexts' from 65537), and refuses opens with
// one line once its last number is used. The counters start near each range's end instead of after millions of
// opens.
TEST_F(IosDescriptors, NetworkAndHashingNumbersKeepToTheirFamiliesAndRunOutWithARefusal) {
  // The counter is held by reference, so moving it here moves the very numbers that the next
  // OpenPath draws.
  struct Family {
    const char* path;
    IosDescriptorCounter& counter;
    std::span<const IosDescriptorRange> ranges;
    const char* owner;  // the path of the device table row the numbers must reach
    const char* refusal;
  };
  // For the network, path and owner differ: the device table row is the prefix "/dev/net/", which
  // also serves the longer kd/request name.
  const Family families[] = {
      {"/dev/net/kd/request", NetworkHle::Devices().Numbers(), kNetworkDescriptors, "/dev/net/",
       "[net] open /dev/net/kd/request FAILED: every network descriptor number of this run has been used\n"},
      {"/dev/sha", ShaHandles().numbers, kShaDescriptors, "/dev/sha",
       "[nand] IOS_Open: /dev/sha FAILED: every hashing descriptor number of this run has been used\n"},
  };
  for (const Family& family : families) {
    for (size_t range = 0; range < family.ranges.size(); ++range) {
      SCOPED_TRACE(std::string(family.path) + " range " + std::to_string(range));
      const int32_t last = family.ranges[range].last;
      // Starting one below the end leaves exactly two numbers in this range, last - 1 and last, so
      // the third open has to cross into the next range or fail.
      const ScopedNextIosDescriptor nearTheEnd(family.counter, last - 1);
      std::vector<int32_t> opened;
      for (int i = 0; i < 2; ++i) opened.push_back(OpenPath(family.path, 0));
      EXPECT_EQ(opened, (std::vector<int32_t>{last - 1, last}));
      // True for the family's last range, where no further numbers follow and the third open must
      // answer -114.
      const bool spent = range + 1 == family.ranges.size();
      testing::internal::CaptureStderr();
      const int32_t after = OpenPath(family.path, 0);
      EXPECT_EQ(after, spent ? -114 : family.ranges[range + 1].first);
      // The second refused open happens while stderr is still captured. The expected text holds
      // the refusal line once, so this shows that a repeated refusal prints nothing more.
      if (spent) {
        EXPECT_EQ(OpenPath(family.path, 0), -114);
      }
      EXPECT_EQ(testing::internal::GetCapturedStderr(), spent ? family.refusal : "");
      // A refusal code is no descriptor, so it must stay out of the list that is looked up and
      // closed below.
      if (!spent) opened.push_back(after);
      for (const int32_t fd : opened) {
        // This has to be an ASSERT, because the next line dereferences the row.
        ASSERT_NE(IosDeviceOf(fd), nullptr) << fd;
        EXPECT_EQ(IosDeviceOf(fd)->path, family.owner) << fd;
        EXPECT_EQ(NAND_IOS_Close_HLE(fd), 0) << fd;
      }
    }
  }
  // A kd/request descriptor from the network's far range still answers as that device.
  const ScopedNextIosDescriptor far(NetworkHle::Devices().Numbers(), kNetworkDescriptors[1].first);
  const int32_t request = OpenPath("/dev/net/kd/request", 0);
  ASSERT_EQ(request, kNetworkDescriptors[1].first);
  // Clears the eight bytes first, so that the id read back can only come from the ioctlv. The id
  // is a 64-bit value at offset 4 of the 16-byte output.
  Memory::Write64(kOut + 4, 0);
  EXPECT_EQ(Ioctlv(request, 15, 0, 1, {{kOut, 16}}), 0);
  EXPECT_EQ(Memory::Read64(kOut + 4), NetworkHle::kRuntimeUserId);
  EXPECT_EQ(NAND_IOS_Close_HLE(request), 0);
}

TEST_F(IosDescriptors, UnknownNamesAndNothingNumbersAreRefused) {
  // A fixed device name must match exactly; the trailing slash alone makes it unknown.
  EXPECT_EQ(OpenPath("/dev/fs/", 0), -106);
  EXPECT_EQ(OpenPath("/dev/nothing", 0), -106);
  // A null path address is a bad argument (-101), not a name that was not found (-106).
  EXPECT_EQ(NAND_IOS_Open_HLE(0, 0), -101);
  // With networking switched off, a name that normally opens is reported as not found.
  RuntimeConfigFile::Get().network_enabled = false;
  EXPECT_EQ(OpenPath("/dev/net/ip/top", 0), -106);
  for (int32_t fd : {0, 2}) EXPECT_EQ(NAND_IOS_Close_HLE(fd), -101);
  // Descriptor 1 is a live device, but it is no file, so reading from it is refused.
  EXPECT_EQ(NAND_IOS_Read_HLE(1, nand_test::kBuffer, 4), -101);
}

using IosNandFiles = IosTest;

TEST_F(IosNandFiles, OpenModesNeverCreateAFile) {
  EXPECT_EQ(OpenPath(Guest("missing.bin"), 1), -106);
  // Modes 2 and 3 get the same answer as mode 1, and the host check below makes sure that neither
  // of them left an empty file behind.
  for (uint32_t mode : {2u, 3u}) EXPECT_EQ(OpenPath(Guest("missing.bin"), mode), -106);
  EXPECT_FALSE(std::filesystem::exists(Host("missing.bin")));
}

TEST_F(IosNandFiles, ReadsWritesAndSeeksKeepThePosition) {
  WriteFile(Host("file.bin"), "0123456789");
  const int32_t fd = OpenPath(Guest("file.bin"), 3);
  ASSERT_GE(fd, 100);
  // A read of zero bytes succeeds and must not move the position, or the next read would not give
  // "0123".
  EXPECT_EQ(NAND_IOS_Read_HLE(fd, nand_test::kBuffer, 0), 0);
  EXPECT_EQ(NAND_IOS_Read_HLE(fd, nand_test::kBuffer, 4), 4);
  EXPECT_EQ(GetBytes(nand_test::kBuffer, 4), "0123");
  EXPECT_EQ(GetHandle(fd)->position, 4u);
  // The write continues where the read stopped: at position 4 it replaces "45" and leaves the
  // position at 6.
  PutBytes(nand_test::kBuffer, "ab");
  EXPECT_EQ(NAND_IOS_Write_HLE(fd, nand_test::kBuffer, 2), 2);
  EXPECT_EQ(ReadFile(Host("file.bin")), "0123ab6789");
  EXPECT_EQ(NAND_IOS_Seek_HLE(fd, 2, 7), 2);  // an unknown origin seeks from the start
  // Origin 2 counts from the end, so in a file of 10 bytes an offset of -1 lands on 9.
  EXPECT_EQ(NAND_IOS_Seek_HLE(fd, -1, 2), 9);
  // Eight bytes are asked for but one is left, so the answer is the short count 1; at the end of
  // the file it is 0, not an error.
  EXPECT_EQ(NAND_IOS_Read_HLE(fd, nand_test::kBuffer, 8), 1);
  EXPECT_EQ(NAND_IOS_Read_HLE(fd, nand_test::kBuffer, 8), 0);
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(fd, 4, 0, 0, 0), 0);
  EXPECT_EQ(NAND_IOS_Close_HLE(fd), 0);
}

TEST_F(IosNandFiles, FileStatsGiveSizeThenPosition) {
  WriteFile(Host("ten.bin"), "0123456789");
  const int32_t fd = OpenPath(Guest("ten.bin"), 1);
  // Reading four bytes first makes size (10) and position (4) differ, so swapped output words
  // would be noticed.
  ASSERT_EQ(NAND_IOS_Read_HLE(fd, nand_test::kBuffer, 4), 4);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(fd, kIosGetFileStats, 0, 0, kOut, 8), 0);
  EXPECT_EQ(Memory::Read32(kOut), 10u);
  EXPECT_EQ(Memory::Read32(kOut + 4), 4u);
  EXPECT_EQ(NAND_IOS_Read_HLE(fd, nand_test::kBuffer, 1), 1);  // the probe kept the position
  // The answer is two 32-bit words, so an output of seven bytes is one too short.
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(fd, kIosGetFileStats, 0, 0, kOut, 7), -101);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(fd, 12, 0, 0, kOut, 8), 0);
  EXPECT_EQ(NAND_IOS_Close_HLE(fd), 0);
}

// A descriptor the game keeps after closing it reaches no file: the next open gets a new number, and reads,
// writes, seeks, file stats and a second close through the old one are refused.
TEST_F(IosNandFiles, AClosedDescriptorReachesNoFileOpenedSince) {
  WriteFile(Host("a.bin"), "AAAAAA");
  WriteFile(Host("b.bin"), "BBBBBB");
  const int32_t first = OpenPath(Guest("a.bin"), 3);
  ASSERT_GE(first, 100);
  ASSERT_EQ(NAND_IOS_Close_HLE(first), 0);
  const int32_t second = OpenPath(Guest("b.bin"), 3);
  ASSERT_GE(second, 100);
  EXPECT_NE(second, first) << "a closed number is not handed out again";
  // The buffer and the output area get known patterns, so that a read or a stats call that reached
  // b.bin through the old number would show.
  PutBytes(nand_test::kBuffer, "XYZ");
  Fill(kOut, 8, 0xAA);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NAND_IOS_Write_HLE(first, nand_test::kBuffer, 3), -101);
  EXPECT_EQ(NAND_IOS_Read_HLE(first, nand_test::kBuffer, 3), -101);
  EXPECT_EQ(NAND_IOS_Seek_HLE(first, 2, 0), -101);
  // Unlike the other calls, an ioctl on a closed number answers 0 and is missing from the messages
  // checked below. The untouched 0xAA bytes are what prove that no stats were given.
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(first, kIosGetFileStats, 0, 0, kOut, 8), 0);
  EXPECT_EQ(NAND_IOS_Close_HLE(first), -101);
  const std::string printed = testing::internal::GetCapturedStderr();
  for (const char* tag : {"IOS_Write", "IOS_Read", "IOS_Seek", "IOS_Close"}) {
    EXPECT_NE(printed.find(std::string("[nand] ") + tag + ": invalid fd=" + std::to_string(first)), std::string::npos)
        << tag;
  }
  EXPECT_EQ(Read(kOut, 8), std::vector<uint8_t>(8, 0xAA)) << "no stats of another file";
  EXPECT_EQ(GetBytes(nand_test::kBuffer, 3), "XYZ");
  EXPECT_EQ(NAND_IOS_Close_HLE(second), 0);
  EXPECT_EQ(ReadFile(Host("a.bin")), "AAAAAA");
  EXPECT_EQ(ReadFile(Host("b.bin")), "BBBBBB");
}

using IosGuestBuffers = IosTest;

// Output buffers that run past mapped memory answer −101 and the process goes on.
TEST_F(IosGuestBuffers, OutOfRangeBuffersAreRefused) {
  WriteFile(Host("ten.bin"), "0123456789");
  const int32_t fd = OpenPath(Guest("ten.bin"), 1);
  // The buffer starts on the last four mapped bytes of MEM1, so the second half of an 8-byte range
  // falls outside.
  EXPECT_EQ(NAND_IOS_Read_HLE(fd, kLastMem1Byte - 3, 8), -101);
  EXPECT_EQ(NAND_IOS_Read_HLE(fd, nand_test::kUnmapped, 4), -101);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(fd, kIosGetFileStats, 0, 0, nand_test::kUnmapped, 8), -101);
  EXPECT_EQ(NAND_IOS_Ioctl_HLE(fd, kIosGetFileStats, 0, 0, kLastMem1Byte - 3, 8), -101);
  // Of the 384 output bytes, just the first 101 are mapped.
  EXPECT_EQ(Ioctlv(3, 30, 0, 1, {{kLastMem1Byte - 100, 384}}), -101);
  EXPECT_EQ(Ioctlv(3, 7, 0, 1, {{nand_test::kUnmapped, 4}}), -101);
  // From here the vector table itself is out of reach, unlike above, where a readable table held a
  // bad address.
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(1, 4, 1, 1, nand_test::kUnmapped), -101);
  // One table entry takes eight bytes, and four are left here.
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(4, 2, 0, 1, kLastMem1Byte - 3), -101);
  EXPECT_EQ(NAND_IOS_Close_HLE(fd), 0);
}

TEST_F(IosGuestBuffers, VectorTablesOfMoreThanThirtyTwoEntriesAreRefused) {
  // The limit applies to inputs and outputs together: 20 + 13 = 33, although each count alone
  // would pass.
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(1, 4, 20, 13, kTable), -101);
  // In 32 bits 0xFFFFFFFF + 1 wraps to 0, so a limit check on the plain sum would let this
  // through.
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(4, 4, 0xFFFFFFFF, 1, kTable), -101);
}
}  // namespace
