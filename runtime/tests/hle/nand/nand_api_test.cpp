/*
 * Drives the NAND calls as the guest would, with names, file records and buffers in guest memory,
 * and compares their results with the files that appear on the host. An open fills a record with a
 * file number and a state byte; reads, writes, seeks and the close then work through that record.
 * The tests cover this life cycle, the shadow file that holds changes back until the close, and
 * folders, moves and refused arguments. Failures come back as negative codes, several of them with
 * a log line that is checked too.
 */
#include "hle/nand/nand_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>

#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_guest_fixture.h"
#include "hle/nand/nand_test_support.h"
#include "memory/memory.h"
#include "support/gx_recorders.h"

namespace {
namespace fs = std::filesystem;
using namespace nand_test;
using testing::HasSubstr;

class NandApi : public NandGuestTest {
 protected:
  int32_t Open(const std::string& name, uint32_t mode, uint32_t info = kFileInfo) {
    return NANDOpen_HLE(PathArg(name), info, mode);
  }
  // The bytes go through kBuffer, so whatever a test left at its start is overwritten.
  int32_t Write(const std::string& bytes, uint32_t info = kFileInfo) {
    PutBytes(kBuffer, bytes);
    return NANDWrite_HLE(info, kBuffer, static_cast<uint32_t>(bytes.size()));
  }
  // Opens the file for writing, writes all of the bytes and closes it; the close's result.
  int32_t SaveFile(const std::string& name, const std::string& bytes) {
    // Without an open file the write and the close would run on a stale record, so the helper
    // stops here.
    if (Open(name, 2) != 0) return -1;
    EXPECT_EQ(Write(bytes), static_cast<int32_t>(bytes.size())) << name;
    return NANDClose_HLE(kFileInfo);
  }
};

TEST_F(NandApi, OpenMissingFile) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Open("sub/missing.bin", 1), -12);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[nand] NANDOpen: FAILED to open '" + Host("sub/missing.bin").string() + "'\n"));
  EXPECT_TRUE(fs::is_directory(Host("sub"))) << "a failed read-only open leaves the parents created";
  // Mode 2 creates a missing file, where mode 1 above answered -12.
  EXPECT_EQ(Open("new.bin", 2), 0);
  // The byte at offset 138 is the record's state: 1 while the file is open, 2 once it is closed.
  EXPECT_EQ(Memory::Read8(kFileInfo + 138), 1);
  EXPECT_EQ(NANDClose_HLE(kFileInfo), 0);
  EXPECT_EQ(Memory::Read8(kFileInfo + 138), 2);
  EXPECT_EQ(fs::file_size(Host("new.bin")), 0u);
}

// A record left holding a closed number reaches no file: the next open gets a new number, every call through the
// old record is refused with "invalid fd=%d", and the file opened since keeps its bytes.
TEST_F(NandApi, AClosedRecordReachesNoFileOpenedSince) {
  // Far enough past the first record that the two don't overlap; the state byte alone lies 138
  // bytes in.
  constexpr uint32_t kSecondInfo = kFileInfo + 0x200;
  WriteFile(Host("b.bin"), "BBBBBB");
  ASSERT_EQ(Open("a.bin", 2), 0);
  const uint32_t first = Memory::Read32(kFileInfo);
  EXPECT_GE(first, 100u);
  ASSERT_EQ(NANDClose_HLE(kFileInfo), 0);
  // Mode 3 allows both reading and writing, so a stale number that did reach this file could
  // change or read it.
  ASSERT_EQ(Open("b.bin", 3, kSecondInfo), 0);
  EXPECT_NE(Memory::Read32(kSecondInfo), first) << "a closed number is not handed out again";
  // A marker value, placed away from the start of kBuffer because the write below fills that part;
  // it must survive the refused length call.
  Memory::Write32(kBuffer + 0x100, 0xAAAAAAAA);
  const std::pair<std::string, std::function<int32_t()>> calls[] = {
      {"NANDWrite", [&] { return Write("XYZ"); }},
      {"NANDRead", [&] { return NANDRead_HLE(kFileInfo, kBuffer, 3); }},
      {"NANDSeek", [&] { return NANDSeek_HLE(kFileInfo, 2, 0); }},
      {"NANDGetLength", [&] { return NANDGetLength_HLE(kFileInfo, kBuffer + 0x100); }},
  };
  for (const auto& [tag, call] : calls) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(), -8) << tag;
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("[nand] " + tag + ": invalid fd=" + std::to_string(first) + "\n"));
  }
  EXPECT_EQ(Memory::Read32(kBuffer + 0x100), 0xAAAAAAAAu) << "no length of another file";
  // A second close of the same record is refused like the other calls.
  EXPECT_EQ(NANDClose_HLE(kFileInfo), -8);
  EXPECT_EQ(NANDClose_HLE(kSecondInfo), 0);
  EXPECT_EQ(ReadFile(Host("b.bin")), "BBBBBB");
}

TEST_F(NandApi, LetterCaseIsLiteralSoSaveAndLowerCaseSaveAreTwoFiles) {
  ASSERT_EQ(SaveFile("Save.bin", "upper"), 0);
  ASSERT_EQ(SaveFile("save.bin", "lower!"), 0);
  EXPECT_EQ(ReadFile(Host("Save.bin")), "upper");
  EXPECT_EQ(ReadFile(Host("save.bin")), "lower!");
  ASSERT_EQ(Open("Save.bin", 1), 0);
  // The two contents differ in length, so 5 bytes read out of 16 asked for show that the
  // upper-case file was opened.
  EXPECT_EQ(NANDRead_HLE(kFileInfo, kBuffer, 16), 5);
  ASSERT_EQ(NANDClose_HLE(kFileInfo), 0);
  EXPECT_EQ(NANDDelete_HLE(PathArg("save.bin")), 0);
  EXPECT_TRUE(fs::exists(Host("Save.bin"))) << "deleting one leaves the other";
  EXPECT_EQ(Open("SAVE.BIN", 1), -12) << "no folding on lookup either";
}

// Writing to a file that already exists goes to a copy beside it, and the close puts that copy in
// its place. An interrupted save therefore leaves the earlier contents under the real name.
TEST_F(NandApi, SecondWriteGoesThroughTheShadow) {
  ASSERT_EQ(SaveFile("save.bin", "first version"), 0);
  ASSERT_EQ(Open("save.bin", 3), 0);
  EXPECT_EQ(Write("SECOND"), 6);
  EXPECT_TRUE(fs::exists(fs::path(Host("save.bin").string() + ".nandsafe.tmp")));
  EXPECT_EQ(ReadFile(Host("save.bin")), "first version") << "invisible before the close";
  ASSERT_EQ(NANDClose_HLE(kFileInfo), 0);
  // The shadow starts from the old contents, so the 6 new bytes replace "first " and the rest
  // stays.
  EXPECT_EQ(ReadFile(Host("save.bin")), "SECONDversion");
  EXPECT_FALSE(fs::exists(fs::path(Host("save.bin").string() + ".nandsafe.tmp")));
}

TEST_F(NandApi, LiveHandleWritesInPlace) {
  WriteFile(Host("live.bin"), "0123456789");
  // This reader stays open during the write. It makes the second open skip the shadow, so the new
  // bytes show in the real file before any close.
  ASSERT_EQ(Open("live.bin", 1, kFileInfo2), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Open("live.bin", 2), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("already has a live handle, writing in place"));
  EXPECT_EQ(Write("AB"), 2);
  // Opening with mode 2 does not empty the file: the 8 bytes after AB are still there.
  EXPECT_EQ(ReadFile(Host("live.bin")), "AB23456789");
  EXPECT_EQ(NANDClose_HLE(kFileInfo), 0);
  EXPECT_EQ(NANDClose_HLE(kFileInfo2), 0);
}

TEST_F(NandApi, ReadSeekLength) {
  WriteFile(Host("data.bin"), "abcdefghijklmnop");
  ASSERT_EQ(Open("data.bin", 1), 0);
  EXPECT_EQ(NANDRead_HLE(kFileInfo, kBuffer, 10), 10);
  EXPECT_EQ(GetBytes(kBuffer, 10), "abcdefghij");
  // The read left the position at 10, and whence 1 counts from there: 10 - 4 = 6.
  EXPECT_EQ(NANDSeek_HLE(kFileInfo, -4, 1), 6);
  EXPECT_EQ(NANDSeek_HLE(kFileInfo, 3, 7), 3) << "an unknown whence counts from the start";
  EXPECT_EQ(NANDGetLength_HLE(kFileInfo, kBuffer + 0x100), 0);
  EXPECT_EQ(Memory::Read32(kBuffer + 0x100), 16u);
  // Asking for the length did not move the position, so the read starts at 3 and gets the
  // remaining 16 - 3 = 13 bytes.
  EXPECT_EQ(NANDRead_HLE(kFileInfo, kBuffer, 100), 13);
  // A target before the start of the file is an error, not a move to 0.
  EXPECT_EQ(NANDSeek_HLE(kFileInfo, -1, 0), -64);
  EXPECT_EQ(NANDClose_HLE(kFileInfo), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NANDRead_HLE(kFileInfo, kBuffer, 1), -8);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[nand] NANDRead: invalid fd="));
}

TEST_F(NandApi, AReadAnnouncesTheBytesItMovedIntoGuestMemory) {
  WriteFile(Host("data.bin"), "abcdefghijklmnop");
  ASSERT_EQ(Open("data.bin", 1), 0);
  // The list of notices is shared, so entries from earlier reads would spoil the count below.
  GxDmaNotify::RecordedNotices().clear();
  EXPECT_EQ(NANDRead_HLE(kFileInfo, kBuffer, 100), 16);
  ASSERT_EQ(GxDmaNotify::RecordedNotices().size(), 1u);
  EXPECT_EQ(GxDmaNotify::RecordedNotices()[0].guestAddr, kBuffer);
  // The notice covers the 16 bytes that arrived, not the 100 asked for.
  EXPECT_EQ(GxDmaNotify::RecordedNotices()[0].length, 16u);
  EXPECT_EQ(NANDClose_HLE(kFileInfo), 0);
}

// The state byte is set by hand here, with no open before it. Both states give -8, so the log text
// is what tells the two refusals apart.
TEST_F(NandApi, CloseStates) {
  Memory::Write8(kFileInfo + 138, 3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NANDClose_HLE(kFileInfo), -8);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("refusing safe-open handle (flag=3)"));
  Memory::Write8(kFileInfo + 138, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NANDClose_HLE(kFileInfo), -8);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("file not open (flag=2)"));
}

TEST_F(NandApi, CreateDeleteAndFolders) {
  EXPECT_EQ(NANDCreate_HLE(PathArg("f.bin"), 0, 0), 0);
  EXPECT_EQ(NANDCreate_HLE(PathArg("f.bin"), 0, 0), -6);
  EXPECT_EQ(NANDCreateDir_HLE(PathArg("dir"), 0, 0), 0);
  // Creating a folder that exists succeeds, unlike creating a file that exists; a file already
  // holding the name still gives -6.
  EXPECT_EQ(NANDCreateDir_HLE(PathArg("dir"), 0, 0), 0);
  EXPECT_EQ(NANDCreateDir_HLE(PathArg("f.bin"), 0, 0), -6);
  WriteFile(Host("dir/inside"), "x");
  // A folder with something in it is not deleted.
  EXPECT_EQ(NANDDelete_HLE(PathArg("dir")), -64);
  EXPECT_EQ(NANDDelete_HLE(PathArg("f.bin")), 0);
  EXPECT_EQ(NANDDelete_HLE(PathArg("f.bin")), -12);
  EXPECT_EQ(NANDGetType_HLE(PathArg("dir"), kBuffer), 0);
  // The type written back is 2 for a folder and 1 for a file.
  EXPECT_EQ(Memory::Read8(kBuffer), 2);
  EXPECT_EQ(NANDGetType_HLE(PathArg("dir/inside"), kBuffer), 0);
  EXPECT_EQ(Memory::Read8(kBuffer), 1);
  // Filled with ones first, so the 0 read below must have been written by the call.
  Memory::Write32(kBuffer, 0xFFFFFFFF);
  EXPECT_EQ(NANDGetStatus_HLE(PathArg("dir"), kBuffer), 0);
  EXPECT_EQ(Memory::Read32(kBuffer), 0u);
  EXPECT_EQ(NANDGetStatus_HLE(PathArg("nothing"), kBuffer), -12);
}

TEST_F(NandApi, NamesAreCaseSensitive) {
  WriteFile(Host("Save.bin"), "upper");
  EXPECT_EQ(Open("save.bin", 1), -12);
  EXPECT_EQ(Open("Save.bin", 1), 0);
  EXPECT_EQ(NANDClose_HLE(kFileInfo), 0);
}

TEST_F(NandApi, TheRootItselfIsRefused) {
  PutText(kPathA, "/");
  EXPECT_EQ(NANDDelete_HLE(kPathA), -8);
  EXPECT_EQ(NANDCreateDir_HLE(kPathA, 0, 0), -8);
  // This path resolves to the root as well, so the refusal has to look at the resolved path and
  // not just at the text.
  PutText(kPathA, "/a/..");
  EXPECT_EQ(NANDGetType_HLE(kPathA, kBuffer), -8);
  EXPECT_TRUE(fs::is_directory(GetNandBasePath()));
}

// Each pointer the guest passes is checked before use and gives -8 when it is null or unmapped.
// The exception is a transfer of zero bytes, which succeeds even with a null buffer because no
// memory is touched.
TEST_F(NandApi, BadGuestPointersGetInvalidArgument) {
  WriteFile(Host("d.bin"), "data");
  EXPECT_EQ(NANDOpen_HLE(kUnmapped, kFileInfo, 1), -8);
  EXPECT_EQ(NANDOpen_HLE(PathArg("d.bin"), kUnmapped, 1), -8);
  EXPECT_EQ(NANDOpen_HLE(0, kFileInfo, 1), -8);
  ASSERT_EQ(Open("d.bin", 1), 0);
  EXPECT_EQ(NANDRead_HLE(kFileInfo, kUnmapped, 4), -8);
  EXPECT_EQ(NANDRead_HLE(kFileInfo, kBuffer, 0x40000000), -8) << "a buffer running past mapped memory";
  EXPECT_EQ(NANDRead_HLE(kFileInfo, 0, 0), 0) << "nothing to move";
  EXPECT_EQ(NANDWrite_HLE(kFileInfo, 0, 0), 0);
  EXPECT_EQ(NANDGetLength_HLE(kFileInfo, kUnmapped), -8);
  EXPECT_EQ(NANDClose_HLE(kUnmapped), -8);
  EXPECT_EQ(NANDClose_HLE(kFileInfo), 0);
  EXPECT_EQ(NANDCheck_HLE(1, 1, kUnmapped), -8);
  EXPECT_EQ(NANDGetCurrentDir_HLE(0), -8);
  EXPECT_EQ(NANDMove_HLE(kUnmapped, PathArg("")), -8);
  // A path longer than any NAND path.
  std::memset(Memory::GetPointer(kBuffer, 0x800), 'a', 0x800);
  // The 0x800 bytes hold no terminator, so the search for the end of the name has to stop at a
  // limit.
  EXPECT_EQ(NANDDelete_HLE(kBuffer), -8);
}

TEST_F(NandApi, CurrentDirAndCheck) {
  EXPECT_EQ(NANDGetCurrentDir_HLE(kBuffer), 0);
  // The path has 29 characters; comparing 30 includes the terminating zero.
  EXPECT_EQ(GetBytes(kBuffer, 30), std::string("/title/00010004/53515650/data\0", 30));
  // Any value but 0 would do: it shows that the check writes its answer, 0, itself.
  Memory::Write32(kBuffer, 7);
  EXPECT_EQ(NANDCheck_HLE(16384, 10, kBuffer), 0);
  EXPECT_EQ(Memory::Read32(kBuffer), 0u);
}

TEST_F(NandApi, InitCreatesTheDataFolderAndSetsTheLibraryGlobals) {
  EXPECT_EQ(NANDInit_HLE(), 0);
  EXPECT_TRUE(fs::is_directory(GetNandBasePath() / "title/00010004/53515650/data"));
  // The guest reads these two addresses directly, so the init has to fill them as well as create
  // the folder on the host.
  EXPECT_EQ(GetBytes(0x8070D760, 30), std::string("/title/00010004/53515650/data\0", 30));
  EXPECT_EQ(Memory::Read32(0x806F46A8), 2u);
}

TEST_F(NandApi, Move) {
  WriteFile(Host("a/f.bin"), "moved");
  fs::create_directories(Host("b"));
  WriteFile(Host("c/f.bin"), "kept");
  // The destination names a folder, and the file keeps its own name inside it. c already holds an
  // f.bin, so the move is refused and neither file changes.
  EXPECT_EQ(NANDMove_HLE(PathArg("a/f.bin"), PathArg("c", kPathB)), -6);
  EXPECT_EQ(ReadFile(Host("c/f.bin")), "kept");
  EXPECT_EQ(NANDMove_HLE(PathArg("a/f.bin"), PathArg("missing", kPathB)), -12);
  // This works because the two refused moves left the source in place.
  EXPECT_EQ(NANDMove_HLE(PathArg("a/f.bin"), PathArg("b", kPathB)), 0);
  EXPECT_EQ(ReadFile(Host("b/f.bin")), "moved");
  EXPECT_FALSE(fs::exists(Host("a/f.bin")));
}

TEST_F(NandApi, MoveAcrossMountsCopiesAndRemoves) {
  const fs::path other = "/dev/shm";
  struct stat a {}, b {};
  // A rename can't cross file systems, so the fallback is reached when the two device numbers
  // differ; otherwise there is nothing to test.
  if (::stat(other.c_str(), &a) != 0 || ::stat(GetNandBasePath().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second mount to move across";
  }
  ScratchFolder elsewhere;  // on the NAND root's mount
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path shm = other / ("brackenhold-nand-move-" + std::to_string(::getpid()));
  fs::create_directories(shm);
  fs::create_directories(Host(""));
  // The link makes the other mount look like a folder inside the NAND, which is how a guest path
  // can lead there.
  fs::create_directory_symlink(shm, Host("mounted"));
  WriteFile(Host("f.bin"), "across");
  testing::internal::CaptureStderr();
  EXPECT_EQ(NANDMove_HLE(PathArg("f.bin"), PathArg("mounted", kPathB)), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("used copy/remove fallback across mounts"));
  EXPECT_EQ(ReadFile(shm / "f.bin"), "across");
  EXPECT_FALSE(fs::exists(Host("f.bin")));
  // The one entry is the moved file.
  EXPECT_EQ(std::distance(fs::directory_iterator(shm), fs::directory_iterator()), 1) << "no temporary folder left";
  // This folder lies outside the NAND root, so it is removed here by hand.
  fs::remove_all(shm);
}
}  // namespace
