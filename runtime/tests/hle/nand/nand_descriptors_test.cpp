/*
 * Drives a descriptor table through allocation, lookup, removal and path queries. Numbers rise
 * with each allocation and jump from one range to the next, while Take hands the entry with its
 * stream to the caller. Each test builds its own table, so numbering starts at 100 again.
 */
#include "hle/nand/nand_descriptors.h"

#include <gtest/gtest.h>

#include <set>

namespace {
TEST(NandDescriptors, NumbersCountFrom100AndAClosedOneNeverComesBack) {
  NandDescriptorTable table;
  EXPECT_EQ(table.Allocate("/n/a", stdin, 1), 100);
  EXPECT_EQ(table.Allocate("/n/b", stdin, 1), 101);
  ASSERT_TRUE(table.Take(100));
  EXPECT_EQ(table.Allocate("/n/c", stdin, 1), 102);
  EXPECT_EQ(table.Get(100), nullptr);
  EXPECT_EQ(table.Get(102)->path, "/n/c");
}

// A long session of opens and closes never runs out, and no number is handed out twice or inside the network
// and hashing ranges, which count up from 2000 and 65537.
TEST(NandDescriptors, ALongSessionNeverRunsOutNorReusesANumberNorMeetsAnotherRange) {
  NandDescriptorTable table;
  const int32_t kept = table.Allocate("/n/kept", stdin, 1);
  std::set<int32_t> seen{kept};
  int32_t last = kept;
  for (int round = 0; round < 5000; ++round) {
    const int32_t fd = table.Allocate("/n/save", std::tmpfile(), 2);
    ASSERT_GT(fd, last) << "round " << round;
    ASSERT_TRUE(InIosDescriptorRanges(kNandDescriptors, fd)) << fd;
    ASSERT_TRUE(seen.insert(fd).second);
    last = fd;
    table.Close(fd);
  }
  // Worked number: 100 to 1999 holds 1900 numbers and kept uses one, so 1899 rounds fill that
  // range. The other 3101 land in the second range, ending at first + 3100.
  EXPECT_EQ(last, kNandDescriptors[1].first + 5000 - 1900);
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
  // Take removed the entry, so closing the stream is now up to the test.
  std::fclose(taken->file);
  EXPECT_FALSE(table.IsPathOpen("/n/f"));
  table.Close(fd);  // absent: nothing happens
}
}  // namespace
