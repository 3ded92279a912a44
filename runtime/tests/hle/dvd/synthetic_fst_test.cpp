// The synthetic FST: canonical paths, tree order and letter case, byte-exact images, limits and errors.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "hle/dvd/synthetic_fst.h"

namespace {
using DvdFstContract::BuildImage;
using DvdFstContract::RegisteredFile;

// Turns the outcome into text, so a build that wrongly succeeds shows up as "(no error)" in the
// comparison. An exception of another type is not caught here and fails the test by itself.
std::string BuildError(const std::vector<RegisteredFile>& files) {
  try {
    BuildImage(files);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(DvdFstCanonicalPath, Table) {
  // Backslashes count as separators, empty and "." parts vanish, and ".." drops the part before it
  // but stops at the root, so "/../../x" gives "/x". Only exactly one or two dots are special:
  // "..." and "..c" are ordinary names. Letter case is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},
      {"/", "/"},
      {".", "/"},
      {"/..", "/"},
      {"\\", "/"},
      {"files\\Race\\..\\Scene/a.szs", "/files/Scene/a.szs"},
      {"a//b/./", "/a/b"},
      {"/../../x", "/x"},
      {"/A/B/../C", "/A/C"},
      {"///Mixed\\Case.BIN", "/Mixed/Case.BIN"},
      {"a/...", "/a/..."},
      // Rooted texts one step from canonical, and canonical ones, which come back unchanged.
      {"/a/b/", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a\\b", "/a/b"},
      {"/a//b", "/a/b"},
      {"/Dir/x.bin", "/Dir/x.bin"},
      {"/a/.b/..c", "/a/.b/..c"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(DvdFstContract::CanonicalizePath(input), expected) << input;
  }
}

TEST(DvdFstCanonicalPath, LookupKeyLowersOnlyAsciiLetters) {
  // The key is canonicalized as well as lowered: a leading slash is added and the backslash
  // becomes a slash.
  EXPECT_EQ(DvdFstContract::LookupKey("Scene\\UI/Title.SZS"), "/scene/ui/title.szs");
  // The two bytes C3 84 are a capital letter in UTF-8 and must pass through unchanged; only the
  // final Z is lowered.
  EXPECT_EQ(DvdFstContract::LookupKey("/\xC3\x84rger_Z"), "/\xC3\x84rger_z");
}

TEST(DvdFstCanonicalPath, Components) {
  using DvdFstContract::Detail::Components;
  // The root gives no parts at all, not one empty part, so the leading slash never counts as a
  // name.
  EXPECT_TRUE(Components("/").empty());
  EXPECT_EQ(Components("/a"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Components("/Dir/sub/b.txt"), (std::vector<std::string>{"Dir", "sub", "b.txt"}));
}

TEST(DvdFstImage, EmptyListIsTheRootAlone) {
  const auto image = BuildImage({});
  // One 12-byte entry: directory flag 1, name offset 0, parent 0, next 1. The 13th byte ends the
  // root's empty name.
  EXPECT_EQ(image.bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  ASSERT_EQ(image.entries.size(), 1u);
  EXPECT_EQ(image.index, (std::map<std::string, int32_t>{{"/", 0}}));
}

TEST(DvdFstImage, TwoFileExampleIsByteExact) {
  const auto image = BuildImage({{"/host/a", "/a.bin", 5, 0x100}, {"/host/b", "/Dir/b.txt", 3, 0x200}});
  // The first byte marks a directory and the next three give the name's offset. Names start at 0,
  // 1, 7 and 11, since each takes its length plus a zero byte. Four entries take 48 bytes and the
  // names 17, which makes 65. Word offsets are stored as given, not turned into bytes.
  const std::vector<uint8_t> expected = {
      1, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 4,  // root: parent 0, next 4
      0, 0, 0, 1,  0, 0, 1, 0,  0, 0, 0, 5,  // a.bin at word 0x100, 5 bytes
      1, 0, 0, 7,  0, 0, 0, 0,  0, 0, 0, 4,  // Dir: parent 0, next 4
      0, 0, 0, 11, 0, 0, 2, 0,  0, 0, 0, 3,  // b.txt at word 0x200, 3 bytes
      0, 'a', '.', 'b', 'i', 'n', 0, 'D', 'i', 'r', 0, 'b', '.', 't', 'x', 't', 0,
  };
  EXPECT_EQ(image.bytes, expected);
  EXPECT_EQ(image.bytes.size(), 65u);
  // Index keys are in lookup form, so /Dir is found under "/dir", while the entries and the name
  // table keep the registered case.
  EXPECT_EQ(image.index, (std::map<std::string, int32_t>{{"/", 0}, {"/a.bin", 1}, {"/dir", 2}, {"/dir/b.txt", 3}}));
  ASSERT_EQ(image.entries.size(), 4u);
  EXPECT_EQ(image.entries[1].hostPath, "/host/a");
  EXPECT_EQ(image.entries[3].discPath, "/Dir/b.txt");
  EXPECT_EQ(image.entries[3].parent, 2u);
  // In the entry list a file's next is simply its own index plus one. The image has no such field
  // for files: their third word is the size.
  EXPECT_EQ(image.entries[3].next, 4u);
  EXPECT_TRUE(image.entries[2].directory);
  EXPECT_TRUE(image.entries[2].hostPath.empty());
}

TEST(DvdFstImage, NestedDirectoriesRecordParentAndNext) {
  const auto image = BuildImage({{"", "/d/e/f.bin", 1, 8}, {"", "/d/g.bin", 1, 16}, {"", "/z.bin", 1, 24}});
  // 0 root, 1 d, 2 e, 3 f.bin, 4 g.bin, 5 z.bin
  ASSERT_EQ(image.entries.size(), 6u);
  // A directory's next is the index just behind its whole subtree: d holds entries 2 to 4, so its
  // next is 5, and e holds only entry 3, so its next is 4.
  const std::pair<uint32_t, uint32_t> parentNext[] = {{0, 6}, {0, 5}, {1, 4}, {2, 4}, {1, 5}, {0, 6}};
  for (size_t i = 0; i < image.entries.size(); ++i) {
    EXPECT_EQ(image.entries[i].parent, parentNext[i].first) << i;
    EXPECT_EQ(image.entries[i].next, parentNext[i].second) << i;
  }
  EXPECT_EQ(image.entries[3].discPath, "/d/e/f.bin");
}

TEST(DvdFstImage, DirectoryTakesTheCaseOfItsFirstRegistrationInKeyOrder) {
  // The key /dir/a.txt sorts before /dir/b.txt, so the spelling "Dir" wins although "dir" was
  // registered first. Both files then carry it in their disc paths.
  const auto image = BuildImage({{"", "/dir/B.txt", 1, 8}, {"", "/Dir/a.txt", 1, 16}});
  ASSERT_EQ(image.entries.size(), 4u);
  EXPECT_EQ(image.entries[1].discPath, "/Dir");
  EXPECT_EQ(image.entries[2].discPath, "/Dir/a.txt");
  EXPECT_EQ(image.entries[3].discPath, "/Dir/B.txt");
}

TEST(DvdFstImage, LaterRegistrationOfTheSameKeyReplacesTheEarlierEntirely) {
  // Both paths have the key /x/y.bin. The replaced entry leaves no trace, not even in the
  // directory, which is spelled "/x" and not "/X".
  const auto image = BuildImage({{"/first", "/X/y.bin", 1, 8}, {"/second", "/x/Y.BIN", 7, 64}});
  ASSERT_EQ(image.entries.size(), 3u);
  EXPECT_EQ(image.entries[1].discPath, "/x");
  EXPECT_EQ(image.entries[2].discPath, "/x/Y.BIN");
  EXPECT_EQ(image.entries[2].hostPath, "/second");
  EXPECT_EQ(image.entries[2].size, 7u);
  EXPECT_EQ(image.entries[2].wordOffset, 64u);
}

TEST(DvdFstImage, ChildrenFollowTheirKeysNotTheirNames) {
  // Keys compare lowercased: '_' (0x5F) comes before 'a' (0x61), and "zz" comes last. Sorting the
  // names as written would put "Zz" first, because 'Z' is 0x5A.
  const auto image = BuildImage({{"", "/Zz", 1, 8}, {"", "/_a", 1, 16}, {"", "/abc", 1, 24}, {"", "/ab/f", 1, 32}});
  std::vector<std::string> order;
  for (const auto& entry : image.entries) order.push_back(entry.discPath);
  EXPECT_EQ(order, (std::vector<std::string>{"/", "/_a", "/ab", "/ab/f", "/abc", "/Zz"}));
}

TEST(DvdFstImage, Errors) {
  // The root is refused in each spelling that canonicalizes to it. The last row has directory /A
  // and file /a, so the clash is found by key and not by exact spelling.
  const std::pair<std::vector<RegisteredFile>, std::string> cases[] = {
      {{{"", "", 1, 8}}, "DVD FST cannot register the root as a file"},
      {{{"", ".", 1, 8}}, "DVD FST cannot register the root as a file"},
      {{{"", "/..", 1, 8}}, "DVD FST cannot register the root as a file"},
      {{{"", "\\", 1, 8}}, "DVD FST cannot register the root as a file"},
      {{{"", "/a", 1, 8}, {"", "/a/b", 1, 16}}, "DVD FST path is both a file and a directory: /a"},
      {{{"", "/A/b", 1, 8}, {"", "/a", 1, 16}}, "DVD FST path is both a file and a directory: /a"},
  };
  for (const auto& [files, message] : cases) {
    EXPECT_EQ(BuildError(files), message) << files.front().discPath;
  }
}

TEST(DvdFstImage, EntryCountLimit) {
  // At 12 bytes an entry, 357,913,941 entries take 0xFFFFFFFC bytes, the last count that fits 32
  // bits; one more passes 2^32. The check is called directly because a real list of that length
  // would be far too large to build.
  EXPECT_NO_THROW(DvdFstContract::Detail::CheckEntryCount(357'913'941));
  try {
    DvdFstContract::Detail::CheckEntryCount(357'913'942);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "DVD FST contains too many entries");
  }
}

// Two long names fill the table so that the third name starts exactly at `lastStart`.
std::vector<RegisteredFile> FilesWithLastNameAt(size_t lastStart) {
  const size_t firstLength = 0x800000;
  // Takes off the root's zero byte, the first name with its zero, and the second name's own zero.
  // For 0xFFFFFF that leaves 0x7FFFFC, and 1 + 0x800001 + 0x7FFFFD is again 0xFFFFFF.
  const size_t secondLength = lastStart - 1 - (firstLength + 1) - 1;
  return {{"", "/" + std::string(firstLength, 'a'), 1, 8},
          {"", "/" + std::string(secondLength, 'b'), 1, 16},
          {"", "/c", 1, 24}};
}

TEST(DvdFstImage, NameTableOffsetLimit) {
  const auto image = BuildImage(FilesWithLastNameAt(0xFFFFFF));
  // Entry 3 is "/c", which sorts last. The three bytes after its type byte are the name offset,
  // here with all 24 bits set.
  const size_t entry3 = 12 * 3;
  EXPECT_EQ(image.bytes[entry3 + 1], 0xFF);
  EXPECT_EQ(image.bytes[entry3 + 2], 0xFF);
  EXPECT_EQ(image.bytes[entry3 + 3], 0xFF);
  // Behind offset 0xFFFFFF come only the letter c and its zero byte, hence the 2. The limit is on
  // where a name starts, not on where the table ends.
  EXPECT_EQ(image.bytes.size(), 12u * 4 + 0xFFFFFF + 2);
  EXPECT_EQ(BuildError(FilesWithLastNameAt(0x1000000)), "DVD FST name table exceeds the Wii 24-bit offset limit");
}

TEST(DvdFstImage, InputIsNotChanged) {
  // The path is deliberately not canonical, so a builder that rewrote its argument in place would
  // show.
  const std::vector<RegisteredFile> files = {{"/h", "a\\b", 1, 8}};
  BuildImage(files);
  EXPECT_EQ(files[0].discPath, "a\\b");
}
}  // namespace
