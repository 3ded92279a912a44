// Saves on a file system that runs out of room: the old save stays whole and the guest hears of the failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "hle/ios/ios_dispatch.h"
#include "hle/nand/nand_api.h"
#include "hle/nand/nand_guest_fixture.h"
#include "hle/nand/nand_test_support.h"
#include "support/limited_space.h"

namespace {
namespace fs = std::filesystem;
using namespace nand_test;
using test_support::LimitedSpace;
using testing::HasSubstr;

constexpr uint32_t kOldSize = 16 * 1024;
constexpr uint32_t kNewSize = 64 * 1024;
// The shadow copy takes 16 KiB of the 24, which leaves about 8 KiB for a 64 KiB save.
constexpr uint32_t kRoom = 24 * 1024;  // the shadow fits, the new save does not

// One open and close pair of the guest API, so the same test body runs over both. closeTag is the
// function name expected in the log line of the failed flush.
struct SaveRoad {
  const char* name;
  int32_t (*open)(uint32_t, uint32_t, uint32_t);
  int32_t (*close)(uint32_t);
  const char* closeTag;
};
constexpr SaveRoad kRoads[] = {
    {"NANDOpen", &NANDOpen_HLE, &NANDClose_HLE, "NANDClose"},
    {"NANDSafeOpen", &NANDSafeOpen_HLE, &NANDSafeClose_HLE, "NANDSafeClose"},
};

class NandFullDisk : public NandGuestTest, public testing::WithParamInterface<LimitedSpace::Kind> {
 protected:
  void SetUp() override {
    NandGuestTest::SetUp();
    // The limit goes onto the test folder before anything is written there, so that the old save
    // already lives inside the limited space.
    space_.emplace(Host(""), GetParam());
    if (!space_->available()) GTEST_SKIP() << "mounting a tmpfs is refused here";
    WriteFile(Host("save.bin"), oldSave_);
    // Room is cut down after the old save is in place, so the 24 KiB count from here and not from
    // an empty folder.
    space_->LeaveRoom(kRoom);
    PutBytes(kBuffer, std::string(kNewSize, 'N'));
  }
  // Dropping the space ends the limit before the next test prepares its own folder.
  void TearDown() override { space_.reset(); }

  std::string FullText() const { return std::strerror(space_->fullError()); }

  const std::string oldSave_ = std::string(kOldSize, 'o');
  std::optional<LimitedSpace> space_;
};

TEST_P(NandFullDisk, AFailedSaveKeepsTheOldFileAndReachesTheGuest) {
  // Both roads share one limited space. The scratch file of the first must be gone before the
  // second starts, or its 16 KiB shadow would not fit into what is left.
  for (const SaveRoad& road : kRoads) {
    SCOPED_TRACE(road.name);
    ASSERT_EQ(road.open(PathArg("save.bin"), kFileInfo, 2), 0);
    testing::internal::CaptureStderr();
    const int32_t written = NANDWrite_HLE(kFileInfo, kBuffer, kNewSize);
    // The close runs although the write fell short, because it is the close that decides whether
    // the scratch replaces the save. Here it has to answer -64 and leave the save alone.
    const int32_t closed = road.close(kFileInfo);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GE(written, 0);
    EXPECT_LT(written, static_cast<int32_t>(kNewSize)) << "the count says the write fell short";
    EXPECT_EQ(closed, -64);
    EXPECT_THAT(log, HasSubstr("[nand] NANDWrite: FAILED to write '" + Host("save.bin.nandsafe.tmp").string() +
                               "': " + FullText()));
    EXPECT_THAT(log, HasSubstr(std::string("[nand] ") + road.closeTag + ": ERROR: flush of '"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 16 KiB of text.
    EXPECT_TRUE(ReadFile(Host("save.bin")) == oldSave_) << "the old save stays byte for byte";
    EXPECT_FALSE(fs::exists(Host("save.bin.nandsafe.tmp")));
  }
}

TEST_P(NandFullDisk, AnIosWriteThatRunsOutOfRoomIsShortAndReported) {
  const int32_t fd = NAND_IOS_Open_HLE(PathArg("save.bin"), 2);
  ASSERT_GE(fd, 100);
  // Seeking by 0 from the end returns the old size, 16384, so the write below appends and the old
  // bytes stay in front.
  ASSERT_EQ(NAND_IOS_Seek_HLE(fd, 0, 2), static_cast<int32_t>(kOldSize));
  testing::internal::CaptureStderr();
  const int32_t written = NAND_IOS_Write_HLE(fd, kBuffer, kNewSize);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_GE(written, 0);
  EXPECT_LT(written, static_cast<int32_t>(kNewSize));
  // The log names save.bin itself: this road writes straight to the file, with no scratch beside
  // it.
  EXPECT_THAT(log, HasSubstr("[nand] IOS_Write: FAILED to write '" + Host("save.bin").string() + "': " + FullText()));
  EXPECT_EQ(NAND_IOS_Close_HLE(fd), 0);
  // What did fit stays in the file, and the returned count must match it exactly: a count of 8192,
  // for example, means a file of 24576 bytes.
  EXPECT_EQ(ReadFile(Host("save.bin")).size(), kOldSize + static_cast<uint32_t>(written));
}

INSTANTIATE_TEST_SUITE_P(Space, NandFullDisk, testing::Values(LimitedSpace::Kind::Tmpfs,
                                                               LimitedSpace::Kind::FileSizeLimit),
                         [](const auto& info) {
                           return info.param == LimitedSpace::Kind::Tmpfs ? "Tmpfs" : "FileSizeLimit";
                         });
}  // namespace
