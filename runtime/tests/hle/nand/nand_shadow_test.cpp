/*
 * Tests writing a NAND file through a shadow copy beside it. OpenThroughShadow copies the real
 * file to a scratch file and returns a descriptor for the copy; CommitAndCloseFd later renames the
 * copy over the real file, or removes it when the flush or the rename fails. Until that close the
 * real file keeps its old bytes, and afterwards neither shadow nor descriptor remains. The tests
 * reach into the handle's stream to write or to force a failure, and capture stderr for the log
 * lines.
 */
#include "hle/nand/nand_shadow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hle/nand/nand_descriptors.h"
#include "hle/nand/nand_test_support.h"

namespace {
namespace fs = std::filesystem;
using nand_test::ReadFile;
using nand_test::WriteFile;
using testing::HasSubstr;

class NandShadow : public testing::Test {
 protected:
  fs::path real() const { return scratch_.path() / "banner.bin"; }
  fs::path shadow() const { return scratch_.path() / "banner.bin.nandsafe.tmp"; }
  // Writes from the start of the shadow, so longer old contents keep their tail. The caller has to
  // end the descriptor with CommitAndCloseFd.
  int32_t OpenWritten(const std::string& bytes) {
    const ShadowOpenResult opened = OpenThroughShadow(real(), 3);
    EXPECT_EQ(opened.status, ShadowOpenResult::Status::Opened);
    EXPECT_EQ(opened.shadowPath, shadow());
    std::FILE* stream = GetHandle(opened.fd)->file;
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    return opened.fd;
  }
  nand_test::ScratchFolder scratch_;
};

TEST_F(NandShadow, CommitReplacesTheFileOnlyOnClose) {
  WriteFile(real(), "old contents");
  const int32_t fd = OpenWritten("NEW");
  EXPECT_EQ(GetHandle(fd)->realPath, real());
  EXPECT_TRUE(IsHostPathOpen(real()));
  // Puts the new bytes into the shadow on disk. Without the flush they might only be waiting in
  // the stream's buffer, and the next check would prove little.
  std::fflush(GetHandle(fd)->file);
  EXPECT_EQ(ReadFile(real()), "old contents") << "a reader before the close sees the old file";
  EXPECT_EQ(CommitAndCloseFd("NANDClose", fd, false), 0);
  // The shadow began as a copy, so three bytes written at its start turn "old contents" into "NEW
  // contents".
  EXPECT_EQ(ReadFile(real()), "NEW contents");
  EXPECT_FALSE(fs::exists(shadow()));
  EXPECT_EQ(GetHandle(fd), nullptr);
}

TEST_F(NandShadow, FailedReplaceLeavesTheRealFileUntouched) {
  WriteFile(real(), "old contents");
  const int32_t fd = OpenWritten("NEW");
  // The real file turns into a non-empty folder: the rename cannot replace it.
  fs::remove(real());
  fs::create_directory(real());
  WriteFile(real() / "keep", "k");
  testing::internal::CaptureStderr();
  EXPECT_EQ(CommitAndCloseFd("NANDClose", fd, false), -64);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("[nand] NANDClose: ERROR: rename("));
  EXPECT_EQ(ReadFile(real() / "keep"), "k");
  EXPECT_FALSE(fs::exists(shadow()));
  EXPECT_EQ(GetHandle(fd), nullptr) << "the descriptor is gone whatever the outcome";
}

TEST_F(NandShadow, FailedFlushDiscardsTheShadow) {
  WriteFile(real(), "old contents");
  const ShadowOpenResult opened = OpenThroughShadow(real(), 2);
  // A read-only stream in place of the shadow's: its flush of pending writes fails.
  FileHandle* handle = GetHandle(opened.fd);
  // The shadow's own stream is closed first, because replacing the pointer would leak it.
  std::fclose(handle->file);
  // Writes to /dev/full succeed into the buffer and fail for lack of space once flushed, so the
  // error comes up inside the commit and not at the fputs.
  handle->file = std::fopen("/dev/full", "w");
  ASSERT_NE(handle->file, nullptr);
  std::fputs("x", handle->file);
  testing::internal::CaptureStderr();
  EXPECT_EQ(CommitAndCloseFd("NANDSafeClose", opened.fd, true), -64);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("discarding it and leaving"));
  EXPECT_EQ(ReadFile(real()), "old contents");
  EXPECT_FALSE(fs::exists(shadow()));
}

TEST_F(NandShadow, StaleShadowIsDiscardedWithItsWarning) {
  WriteFile(real(), "real");
  WriteFile(shadow(), "stale from a crash");
  testing::internal::CaptureStderr();
  const ShadowOpenResult opened = OpenThroughShadow(real(), 3);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[nand] nand-shadow: WARNING: discarding stale scratch file"));
  ASSERT_EQ(opened.status, ShadowOpenResult::Status::Opened);
  // The shadow was copied afresh from the real file, so no stale byte can reach it at the commit.
  EXPECT_EQ(ReadFile(shadow()), "real");
  EXPECT_EQ(CommitAndCloseFd("NANDClose", opened.fd, false), 0);
}

// A link at the shadow's name, one that leads nowhere included, is removed as a stale shadow: the copy into the
// shadow does not follow it out.
TEST_F(NandShadow, ALinkAtTheShadowsNameIsRemovedNotFollowed) {
  const fs::path outside = scratch_.path() / "outside";
  fs::create_directories(outside);
  WriteFile(outside / "user.txt", "the user's");
  // The first target exists and the second does not. An existence check that follows links would
  // see no shadow at all in the second case.
  for (const fs::path& target : {outside / "user.txt", outside / "missing.txt"}) {
    SCOPED_TRACE(target.string());
    WriteFile(real(), "real");
    fs::create_symlink(target, shadow());
    testing::internal::CaptureStderr();
    const ShadowOpenResult opened = OpenThroughShadow(real(), 3);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(opened.status, ShadowOpenResult::Status::Opened);
    EXPECT_FALSE(fs::is_symlink(shadow()));
    EXPECT_EQ(CommitAndCloseFd("NANDClose", opened.fd, false), 0);
    EXPECT_EQ(ReadFile(real()), "real");
    // A copy written through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(outside / "missing.txt"));
    EXPECT_EQ(ReadFile(outside / "user.txt"), "the user's");
  }
}

TEST_F(NandShadow, AbsentAndReadDescriptors) {
  testing::internal::CaptureStderr();
  // An unknown descriptor is no error for the plain close, which returns 0, while the safe close
  // returns -8 and logs it.
  EXPECT_EQ(CommitAndCloseFd("NANDClose", 12345, false), 0);
  EXPECT_EQ(CommitAndCloseFd("NANDSafeClose", 12345, true), -8);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("FAILED: unknown fd=12345"));
  WriteFile(real(), "read me");
  // This descriptor was opened directly, without a shadow, so its close has nothing to rename and
  // the file stays as it is.
  const int32_t fd = AllocateFd(real(), std::fopen(real().c_str(), "rb"), 1);
  EXPECT_EQ(CommitAndCloseFd("NANDClose", fd, false), 0);
  EXPECT_EQ(ReadFile(real()), "read me");
}
}  // namespace
