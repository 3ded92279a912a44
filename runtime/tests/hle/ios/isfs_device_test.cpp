// The file-system device: scalar commands, READDIR and the library's start.
#include "hle/ios/isfs_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cpu/cpu_context.h"
#include "hle/ios/ios_fixture.h"
#include "hle/nand/isfs_openlib.h"
#include "hle/nand/nand_test_support.h"
#include "support/guest_cpu_fixture.h"

namespace {
using namespace ios_test;
using nand_test::ReadFile;
using nand_test::WriteFile;

// Sends numbered file-system commands to HandleIsfsIoctl and compares the answers with the real
// host folder, then covers the READDIR vectors and the library's start. Most commands read a path
// from a fixed field at kIn and write any result to kOut, so the tests lay out the input bytes
// first and check the return code, the host files and the output bytes afterwards. IsfsReadDir
// adds a prepared folder and goes through the ioctlv route on descriptor 1. IsfsOpenLib works on
// guest globals addressed from r13.
class IsfsDevice : public IosTest {
 protected:
  // Paths live in 64-byte fields here: a short folder of its own.
  void SetUp() override {
    IosTest::SetUp();
    // dir_ must be set before Host is used, since the cleanup below is meant for this folder. The
    // error_code overload keeps a failed removal from throwing.
    dir_ = "/t/isfs";
    std::error_code error;
    std::filesystem::remove_all(Host(""), error);
  }
  // A 76-byte attribute record with the path at offset 6.
  uint32_t Record(const std::string& name) {
    // Clearing the record first leaves no tail of a longer path from an earlier call.
    Fill(kIn, 76, 0);
    PutText(kIn + 6, Guest(name));
    return kIn;
  }
};

TEST_F(IsfsDevice, CreatingAFileThatExistsLeavesItAlone) {
  WriteFile(Host("save.dat"), std::string(100, 'x'));
  EXPECT_EQ(HandleIsfsIoctl(9, Record("save.dat"), 76, 0, 0), kIosExists);
  EXPECT_EQ(ReadFile(Host("save.dat")), std::string(100, 'x'));
  // The parent folder "sub" does not exist yet and is created along with the file.
  EXPECT_EQ(HandleIsfsIoctl(9, Record("sub/new.dat"), 76, 0, 0), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(Host("sub/new.dat")));
  // One byte short of the 76-byte record is refused.
  EXPECT_EQ(HandleIsfsIoctl(9, Record("x"), 75, 0, 0), -101);
}

TEST_F(IsfsDevice, DirectoriesAreCreatedRemovedAndRenamed) {
  EXPECT_EQ(HandleIsfsIoctl(3, Record("dir/inner"), 76, 0, 0), 0);
  // Unlike a file, a directory that already exists is no error.
  EXPECT_EQ(HandleIsfsIoctl(3, Record("dir/inner"), 76, 0, 0), 0);
  // Here the path starts at offset 0, not at offset 6 as in the attribute record.
  PutText(kIn, Guest("dir"));
  EXPECT_EQ(HandleIsfsIoctl(7, kIn, 64, 0, 0), -106);  // not empty
  EXPECT_TRUE(std::filesystem::is_directory(Host("dir/inner")));
  // A rename takes two 64-byte fields, the old path at 0 and the new one at 64; both are cleared
  // so that each text ends inside its field.
  Fill(kIn, 128, 0);
  PutText(kIn, Guest("dir"));
  PutText(kIn + 64, Guest("moved"));
  EXPECT_EQ(HandleIsfsIoctl(8, kIn, 128, 0, 0), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Host("moved/inner")));
  PutText(kIn, Guest("moved/inner"));
  EXPECT_EQ(HandleIsfsIoctl(7, kIn, 64, 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(Host("moved/inner")));
}

TEST_F(IsfsDevice, AttributesClearTheOutputAndTellFilesFromFolders) {
  WriteFile(Host("file.bin"), "1");
  // The pattern makes sure that the zeros expected below were written by the device.
  Fill(kOut, 80, 0xEE);
  PutText(kIn, Guest(""));
  ASSERT_EQ(HandleIsfsIoctl(6, kIn, 64, kOut, 80), 0);
  std::vector<uint8_t> expected(80, 0);
  // Byte 72 tells the kind: 2 for a folder here, 1 for the file below.
  expected[70] = 3, expected[71] = 3, expected[72] = 2, expected[73] = 3;
  EXPECT_EQ(Read(kOut, 80), expected);
  PutText(kIn, Guest("file.bin"));
  ASSERT_EQ(HandleIsfsIoctl(6, kIn, 64, kOut, 80), 0);
  EXPECT_EQ(Memory::Read8(kOut + 72), 1);
  PutText(kIn, Guest("missing"));
  // The area is patterned again, because a failed lookup must leave the output as it was.
  Fill(kOut, 80, 0xEE);
  EXPECT_EQ(HandleIsfsIoctl(6, kIn, 64, kOut, 80), -106);
  EXPECT_EQ(Memory::Read8(kOut), 0xEE);
  PutText(kIn, Guest("file.bin"));
  // Only 41 of the 80 output bytes are mapped.
  EXPECT_EQ(HandleIsfsIoctl(6, kIn, 64, kLastMem1Byte - 40, 80), -101);
}

TEST_F(IsfsDevice, FixedAnswersNeedRoomForThem) {
  Fill(kOut, 28, 0xEE);
  // An output of 20 bytes is too small for command 2. It still answers 0, so the unchanged pattern
  // is the sign that nothing was written.
  EXPECT_EQ(HandleIsfsIoctl(2, 0, 0, kOut, 20), 0);
  EXPECT_EQ(Memory::Read32(kOut), 0xEEEEEEEEu);
  EXPECT_EQ(HandleIsfsIoctl(2, 0, 0, kOut, 28), 0);
  EXPECT_EQ(Memory::Read32(kOut + 20), 32u);
  EXPECT_EQ(HandleIsfsIoctl(12, 0, 0, kOut, 8), 0);
  EXPECT_EQ(Memory::Read32(kOut + 4), 10000u);
  // Command 11 needs an output buffer, while command 10 answers 0 without one.
  EXPECT_EQ(HandleIsfsIoctl(11, 0, 0, 0, 0), -101);
  EXPECT_EQ(HandleIsfsIoctl(10, 0, 0, 0, 0), 0);
}

class IsfsReadDir : public IsfsDevice {
 protected:
  void SetUp() override {
    IsfsDevice::SetUp();
    // The names are written out of order to exercise the sorting, and "longfilename.bin" is too
    // long for a short name, so the four entries count as three.
    for (const char* name : {"b.dat", "a.dat", "longfilename.bin"}) WriteFile(Host(std::string("list/") + name), "x");
    std::filesystem::create_directories(Host("list/save"));
    PutText(kIn, Guest("list"));
    Memory::Write32(kIn + 0x100, 10);
  }
  int32_t List(uint32_t nameBytes, uint32_t maxNames) {
    Memory::Write32(kIn + 0x100, maxNames);
    // Each listing starts from a fresh pattern, so names from an earlier one cannot pass for new
    // output.
    Fill(kOut, 64, 0xEE);
    return Ioctlv(1, 4, 2, 2, {{kIn, 64}, {kIn + 0x100, 4}, {kOut, nameBytes}, {kOut2, 4}});
  }
};

TEST_F(IsfsReadDir, CountsAndPacksSortedShortNames) {
  // With one input and one output the request asks just for the number of names.
  ASSERT_EQ(Ioctlv(1, 4, 1, 1, {{kIn, 64}, {kOut2, 4}}), 0);
  EXPECT_EQ(Memory::Read32(kOut2), 3u);
  ASSERT_EQ(List(64, 10), 0);
  EXPECT_EQ(Memory::Read32(kOut2), 3u);
  // 6 + 6 + 5 = 17 bytes, each name directly after the NUL of the one before.
  EXPECT_EQ(GetBytes(kOut, 17), std::string("a.dat\0b.dat\0save\0", 17));
}

TEST_F(IsfsReadDir, AShortNameBufferTakesWhatFits) {
  // Both a.dat and b.dat with their NULs would take 12 bytes, yet a 13-byte buffer gets one name:
  // room is not judged by packed length alone.
  ASSERT_EQ(List(13, 10), 0);
  EXPECT_EQ(Memory::Read32(kOut2), 1u);
  EXPECT_EQ(GetBytes(kOut, 6), std::string("a.dat\0", 6));
  EXPECT_EQ(Memory::Read8(kOut + 13), 0xEE);
  // A maximum of 0 names is a valid request that lists nothing.
  ASSERT_EQ(List(64, 0), 0);
  EXPECT_EQ(Memory::Read32(kOut2), 0u);
}

TEST_F(IsfsReadDir, BadShapesPathsAndBuffersAreRefused) {
  EXPECT_EQ(Ioctlv(1, 4, 2, 1, {{kIn, 64}, {kIn, 4}, {kOut, 4}}), -101);
  PutText(kIn, Guest("missing"));
  EXPECT_EQ(Ioctlv(1, 4, 1, 1, {{kIn, 64}, {kOut2, 4}}), -106);
  // A null path address gives -101, a readable path to a missing folder -106.
  EXPECT_EQ(Ioctlv(1, 4, 1, 1, {{0, 64}, {kOut2, 4}}), -101);
  PutText(kIn, Guest("list"));
  // The count is a 32-bit word and does not fit in three bytes.
  EXPECT_EQ(Ioctlv(1, 4, 1, 1, {{kIn, 64}, {kOut2, 3}}), -101);
  EXPECT_EQ(Ioctlv(1, 4, 2, 2, {{kIn, 64}, {kIn + 0x100, 4}, {kLastMem1Byte - 10, 64}, {kOut2, 4}}), -101);
  EXPECT_EQ(Ioctlv(1, 5, 1, 1, {{kIn, 64}, {kOut2, 4}}), 0);
}

class IsfsOpenLib : public IosTest {
 protected:
  // Base address for r13; the library's globals lie at negative offsets from it.
  static constexpr uint32_t kSda = 0x80300000;
  void SetUp() override {
    IosTest::SetUp();
    ctx_ = ZeroedGuestContext();
    ctx_.r[13] = kSda;
  }
  CpuContext ctx_;
};

TEST_F(IsfsOpenLib, TooSmallAnArenaKeepsOnlyTheBoundCopies) {
  // Low and high bounds of the arena, 5000 bytes apart, which is too little here.
  Memory::Write32(kSda - 0x4154, 0x80200010);
  Memory::Write32(kSda - 0x4150, 0x80200010 + 5000);
  // A value other than 0, so that the 0 checked below must come from the call.
  ctx_.r[3] = 77;
  ISFS_OpenLib_HLE_80030060(&ctx_);
  EXPECT_EQ(ctx_.r[3], 0u);
  EXPECT_EQ(Memory::Read32(kSda - 0x7FB0), 1u);
  EXPECT_EQ(GetBytes(kSda - 0x7FA8, 8), std::string("/dev/fs\0", 8));
  EXPECT_EQ(Memory::Read32(kSda - 0x41C4), 0x80200010u);
  // These two words stay 0 because no memory could be taken from the arena, whereas the low bound
  // above was still copied.
  EXPECT_EQ(Memory::Read32(kSda - 0x41CC), 0u);
  EXPECT_EQ(Memory::Read32(kSda - 0x41D0), 0u);
  // The host folder is created even though the arena was too small.
  EXPECT_TRUE(std::filesystem::is_directory(GetNandBasePath() / "title" / "00010004"));
}
}  // namespace
