#include "hle/nand/nand_descriptors.h"

#include <gtest/gtest.h>

namespace {
TEST(NandDescriptors, NumberedFrom100NeverReusedAndFencedBelow2000) {
  NandDescriptorTable table;
  std::FILE* a = std::tmpfile();
  const int32_t first = table.Allocate("/n/a", a, 1);
  EXPECT_EQ(first, 100);
  table.Close(first);
  EXPECT_EQ(table.Get(first), nullptr);
  int32_t last = 0;
  for (int32_t expected = 101; expected < 2000; ++expected) {
    last = table.Allocate("/n/b", stdin, 1);
    ASSERT_EQ(last, expected);
  }
  // The network range begins at 2000: no NAND descriptor is handed out there.
  testing::internal::CaptureStderr();
  EXPECT_EQ(table.Allocate("/n/c", stdin, 1), NandDescriptorTable::kNoFd);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[nand] AllocateFd: FAILED"), std::string::npos);
  EXPECT_NE(table.Get(last), nullptr);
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
