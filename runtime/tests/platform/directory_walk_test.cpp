// The descriptor-based folder walk: what it visits, what it reports for links, and how it fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "platform/directory_walk.h"
#include "support/temp_folder.h"

namespace {
namespace fs = std::filesystem;
using test_support::TempFolder;
using test_support::WriteFile;

using Seen = std::tuple<bool, bool, uint64_t>;  // is a link, is a regular file, byte count

// Collects the visited entries by relative path, so comparisons do not depend on the order in
// which the file system lists them. The walk's two error results are handed on to the caller.
std::map<std::string, Seen> Walk(const fs::path& root, bool recursive, int* openError, int* stopError) {
  std::map<std::string, Seen> seen;
  *openError = platform::WalkDirectoryTree(root.string(), recursive, [&](const platform::WalkedEntry& entry) {
    seen.emplace(std::string(entry.relativePath), Seen{entry.isLink, entry.isRegularFile, entry.byteCount});
  }, stopError);
  return seen;
}

TEST(DirectoryWalk, VisitsEveryEntryWithoutEnteringLinkedFolders) {
  TempFolder temp;
  fs::create_directories(temp / "tree/deep/deeper");
  WriteFile(temp / "tree/a.bin", "abc");
  WriteFile(temp / "tree/deep/deeper/b.bin", "bb");
  fs::create_symlink("a.bin", temp / "tree/file.link");
  fs::create_symlink("deep", temp / "tree/folder.link");
  fs::create_symlink("absent", temp / "tree/broken.link");
  // Starting at -1 makes the later zeros prove that the walk wrote both results.
  int openError = -1;
  int stopError = -1;
  // A link is described by what it points to: file.link has the 3 bytes of a.bin, while
  // folder.link and broken.link are not regular files and count 0. No path begins with
  // folder.link/, because linked folders are reported but not entered.
  const std::map<std::string, Seen> expected = {
      {"a.bin", {false, true, 3}},       {"deep", {false, false, 0}},         {"deep/deeper", {false, false, 0}},
      {"deep/deeper/b.bin", {false, true, 2}}, {"file.link", {true, true, 3}}, {"folder.link", {true, false, 0}},
      {"broken.link", {true, false, 0}}};
  EXPECT_EQ(Walk(temp / "tree", true, &openError, &stopError), expected);
  EXPECT_EQ(openError, 0);
  EXPECT_EQ(stopError, 0);

  const auto oneLevel = Walk(temp / "tree", false, &openError, &stopError);
  // The five are a.bin, deep and the three links. The folder deep is still reported, just not
  // entered.
  EXPECT_EQ(oneLevel.size(), 5u);
  EXPECT_FALSE(oneLevel.contains("deep/deeper"));
}

TEST(DirectoryWalk, RootsThatCannotBeOpenedReportTheirError) {
  TempFolder temp;
  WriteFile(temp / "file.bin", "x");
  int openError = 0;
  // Only the open error is checked below, since neither root gets as far as a walk that could stop
  // midway.
  int stopError = 0;
  EXPECT_TRUE(Walk(temp / "absent", true, &openError, &stopError).empty());
  EXPECT_EQ(openError, ENOENT);
  EXPECT_TRUE(Walk(temp / "file.bin", true, &openError, &stopError).empty());
  EXPECT_EQ(openError, ENOTDIR);
}
}  // namespace
