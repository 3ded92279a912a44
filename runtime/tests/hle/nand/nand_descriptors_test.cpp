#include "hle/nand/nand_descriptors.h"

#include <gtest/gtest.h>

namespace {
TEST(NandDescriptors, NumberedFrom100LowestFreeFirstAndFencedBelow2000) {
  NandDescriptorTable table;
  for (int32_t expected = 100; expected < 2000; ++expected) ASSERT_EQ(table.Allocate("/n/b", stdin, 1), expected);
  // The network range begins at 2000: no NAND descriptor is handed out there.
  testing::internal::CaptureStderr();
  EXPECT_EQ(table.Allocate("/n/c", stdin, 1), NandDescriptorTable::kNoFd);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[nand] AllocateFd: FAILED"), std::string::npos);
  ASSERT_TRUE(table.Take(1500));
  ASSERT_TRUE(table.Take(120));
  EXPECT_EQ(table.Allocate("/n/d", stdin, 1), 120) << "the lowest closed number comes back first";
  EXPECT_EQ(table.Allocate("/n/e", stdin, 1), 1500);
  EXPECT_EQ(table.Allocate("/n/f", stdin, 1), NandDescriptorTable::kNoFd);
  EXPECT_EQ(table.Get(120)->path, "/n/d");
  EXPECT_EQ(table.Get(1999)->path, "/n/b");
}

TEST(NandDescriptors, ALongSessionOfOpensAndClosesNeverRunsOut) {
  NandDescriptorTable table;
  const int32_t kept = table.Allocate("/n/kept", stdin, 1);
  for (int round = 0; round < 5000; ++round) {
    const int32_t fd = table.Allocate("/n/save", std::tmpfile(), 2);
    ASSERT_EQ(fd, kept + 1) << "round " << round;
    table.Close(fd);
  }
  EXPECT_EQ(table.Get(kept)->path, "/n/kept");
}

TEST(NandDescriptors, OpenPathsMatchFileOrRealFile) {
  NandDescriptorTable table;
  const int32_t fd = table.Allocate("/n/f.nandsafe.tmp", std::tmpfile(), 2);
  table.SetRealPath(fd, "/n/f");
  EXPECT_TRUE(table.IsPathOpen("/n/f"));
  EXPECT_TRUE(table.IsPathOpen("/n/f.nandsafe.tmp"));
  EXPECT_FALSE(table.IsPathOpen("/n/g"));
  EXPECT_FALSE(table.IsPathOpen(""));
  const auto taken = table.Take(fd);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->realPath, "/n/f");
  std::fclose(taken->file);
  EXPECT_FALSE(table.IsPathOpen("/n/f"));
  table.Close(fd);  // absent: nothing happens
}
}  // namespace
