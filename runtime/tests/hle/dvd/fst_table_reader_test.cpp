// The disc's own file table: sound tables, nesting, and malformed tables refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hle/dvd/synthetic_fst.h"
#include "hle/dvd/fst_table_reader.h"

namespace {
// Only the image bytes are kept; the builder's entries and index are dropped, so the reader has
// nothing but the raw table to go by.
std::vector<uint8_t> Table(const std::vector<DvdFstContract::RegisteredFile>& files) {
  return DvdFstContract::BuildImage(files).bytes;
}

// Stores the most significant byte first: i = 0 shifts by 24, i = 3 by 0. Nothing checks bounds,
// so at + 3 must lie inside the vector.
void PutBig32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

TEST(FstTableReader, ListsFilesWithPathsSortedByOffset) {
  // Offsets go in as 4-byte words and come out as bytes: 0x40 becomes 0x100, and the size 3 puts
  // the end at 0x103.
  const auto read = ParseFstTable(Table({{"", "/z.bin", 7, 0x100}, {"", "/Dir/Sub/a.bin", 3, 0x40}}));
  EXPECT_FALSE(read.problem);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0].path, "/Dir/Sub/a.bin");
  EXPECT_EQ(read.files[0].byteOffset, 0x100u);
  EXPECT_EQ(read.files[0].end, 0x103u);
  EXPECT_EQ(read.files[1].path, "/z.bin");
  EXPECT_EQ(read.files[1].byteOffset, 0x400u);
}

TEST(FstTableReader, WordOffsetsBeyond32BitBytesAreLeftOutAndEndsDoNotWrap) {
  // 0x40000000 words are 2^32 bytes, one more than 32 bits hold, so that file is dropped.
  // 0x3FFFFFFF words are 0xFFFFFFFC bytes and stay; the end, 0x1FFFFFFFB, needs 64 bits.
  const auto read = ParseFstTable(Table({{"", "/far.bin", 1, 0x40000000}, {"", "/edge.bin", 0xFFFFFFFF, 0x3FFFFFFF}}));
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_EQ(read.files[0].path, "/edge.bin");
  EXPECT_EQ(read.files[0].end, 0xFFFFFFFCull + 0xFFFFFFFF);
}

TEST(FstTableReader, MalformedTablesAreRefused) {
  const std::vector<uint8_t> sound = Table({{"", "/a.bin", 1, 8}, {"", "/b.bin", 1, 16}});
  auto withCount = [&](uint32_t count) {
    auto bytes = sound;
    // The root's third word, at byte 8, is the entry count. Three entries take 36 bytes and their
    // names 13, hence 49; seven entries would need 84.
    PutBig32(bytes, 8, count);
    return bytes;
  };
  auto truncated = sound;
  // Cuts right behind the entries: with no name byte left, even 36 bytes are too few for 3
  // entries.
  truncated.resize(12 * 3);
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {{}, "the table has 0 bytes, fewer than one entry"},
      {std::vector<uint8_t>(11, 0), "the table has 11 bytes, fewer than one entry"},
      {withCount(0), "its entry count 0 is outside 1..65536"},
      {withCount(65537), "its entry count 65537 is outside 1..65536"},
      {withCount(7), "its 7 entries do not fit its 49 bytes"},
      {truncated, "its 3 entries do not fit its 36 bytes"},
  };
  for (const auto& [bytes, problem] : cases) {
    const auto read = ParseFstTable(bytes);
    EXPECT_TRUE(read.files.empty()) << problem;
    EXPECT_EQ(read.problem.value_or("(none)"), problem);
  }
}

TEST(FstTableReader, NamePastTheEndStopsWithTheFilesSoFar) {
  auto bytes = Table({{"", "/a.bin", 1, 8}, {"", "/b.bin", 1, 16}});
  PutBig32(bytes, 12 * 2, 0x00FFFFFF);  // entry 2, a file, names far beyond the table
  const auto read = ParseFstTable(bytes);
  // Unlike the refused tables above, this one keeps the file read before the fault.
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_EQ(read.files[0].path, "/a.bin");
  EXPECT_EQ(read.problem.value_or(""), "the name of entry 2 lies past the end of the table");
}

TEST(FstTableReader, HostileNestingIsBounded) {
  // 4000 directories, each inside the previous, all sharing one 100-byte name.
  const uint32_t count = 4000;
  std::vector<uint8_t> bytes(12 * count + 1 + 101, 0);
  PutBig32(bytes, 0, 0x01000000);
  PutBig32(bytes, 8, count);
  for (uint32_t i = 1; i < count; ++i) {
    PutBig32(bytes, 12 * i, 0x01000001);
    // A next index equal to the count stretches each directory to the end of the table, so it
    // encloses all later entries.
    PutBig32(bytes, 12 * i + 8, count);
  }
  std::fill(bytes.begin() + 12 * count + 1, bytes.end() - 1, 'n');
  const auto read = ParseFstTable(bytes);
  EXPECT_TRUE(read.files.empty());
  // Each level adds a slash and 100 bytes: entry 40 has a path of 4040 bytes, entry 41 one of
  // 4141.
  EXPECT_EQ(read.problem.value_or(""), "the path of entry 41 is longer than 4096 bytes");
}

TEST(FstTableReader, MissingFileIsAProblem) {
  EXPECT_EQ(LoadFstTable("/nonexistent/sys/fst.bin").problem.value_or(""), "it cannot be opened");
}
}  // namespace
