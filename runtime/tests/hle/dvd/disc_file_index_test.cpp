// The disc file index: scans, overlays, mappings, precedence, and host files that are not served.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "disc_tree_fixture.h"
#include "hle/dvd/disc_file_index.h"

namespace {
namespace fs = std::filesystem;
using RuntimeRiivolution::Mapping;
using RuntimeRiivolution::Overlay;
using RuntimeRiivolution::PatchSet;
namespace Kind = RuntimeRiivolution::MappingKind;

class DiscIndexTest : public ::testing::Test {
 protected:
  // The host file the index serves for `discPath`, or "" when none.
  std::string Served(std::string_view discPath) const {
    // fs::relative resolves links, so a record reached through a link would show as the link's
    // target here. Tests that care about the walked path read hostPath itself.
    const DVDFileEntry* record = index.Find(discPath);
    return record == nullptr ? "" : fs::relative(record->hostPath, tree.Root()).string();
  }

  DiscTreeFixture tree;
  DiscFileIndex index;
};

TEST_F(DiscIndexTest, ScanPrefixes) {
  tree.Write("sys/boot.bin", "boot");
  tree.Write("plain/a.bin", "a");
  // The arguments after the host folder are the disc prefix, whether to enter subfolders, and
  // whether paths new to the index may be added.
  ScanDirectory(index, tree.Root() / "sys", "/sys", true, true);
  ScanDirectory(index, tree.Root() / "plain", "", true, true);
  EXPECT_EQ(Served("/sys/boot.bin"), "sys/boot.bin");
  EXPECT_EQ(Served("/a.bin"), "plain/a.bin");
  // Lookup ignores case, while the record keeps the path as it was scanned.
  EXPECT_EQ(index.Find("/SYS/BOOT.BIN")->size, 4u);
  EXPECT_EQ(index.Find("/sys/boot.bin")->discPath, "/sys/boot.bin");
}

TEST_F(DiscIndexTest, NonRecursiveScanStaysInOneFolderAndWithoutCreateOnlyReplaces) {
  tree.Write("disc/a.bin", "a");
  tree.Write("disc/deep/b.bin", "b");
  tree.Write("mod/a.bin", "new");
  tree.Write("mod/c.bin", "c");
  ScanDirectory(index, tree.Root() / "disc", "/", false, true);
  EXPECT_EQ(Served("/deep/b.bin"), "");
  // With creation off, a.bin replaces the entry that exists and c.bin, unknown to the index, is
  // dropped.
  ScanDirectory(index, tree.Root() / "mod", "/", false, false);
  EXPECT_EQ(Served("/a.bin"), "mod/a.bin");
  EXPECT_EQ(Served("/c.bin"), "");
}

TEST_F(DiscIndexTest, LatestRegistrationWins) {
  RegisterFileEntry(index, "a.bin", "/disc/a.bin", 1);
  RegisterFileEntry(index, "/A.BIN", "/overlay/a.bin", 2);
  // The older record stays in the list; what changes is the map, whose single lower-case key now
  // points to record 1.
  ASSERT_EQ(index.fileEntries.size(), 2u);
  EXPECT_EQ(index.pathToEntry.at("/a.bin"), 1);
  // The missing leading slash was added on registration, but the case of a name is kept, as the
  // next record shows.
  EXPECT_EQ(index.fileEntries[0].discPath, "/a.bin");
  EXPECT_EQ(index.fileEntries[1].discPath, "/A.BIN");
  // A backslash in a lookup counts as a slash.
  EXPECT_TRUE(DvdEntryExists(index, "\\a.bin"));
  EXPECT_FALSE(DvdEntryExists(index, "/b.bin"));
}

TEST_F(DiscIndexTest, MissingFolderRegistersNothingSilently) {
  testing::internal::CaptureStderr();
  ScanDirectory(index, tree.Root() / "absent", "/", true, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(index.fileEntries.empty());
}

TEST_F(DiscIndexTest, ListingErrorsAreWarnings) {
  // The path exists but is a plain file, so listing it fails. That is reported, unlike an absent
  // folder, and both kinds of walk have to do so.
  const fs::path notAFolder = tree.Write("file.bin", "x");
  for (const bool recursive : {true, false}) {
    testing::internal::CaptureStderr();
    ScanDirectory(index, notAFolder, "/", recursive, true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[dvd] WARNING: cannot enumerate " + notAFolder.string()),
              std::string::npos);
  }
  EXPECT_TRUE(index.fileEntries.empty());
}

TEST_F(DiscIndexTest, FilesOf4GiBOrMoreAreRefused) {
  const fs::path big = tree.Write("disc/big.bin", "");
  fs::resize_file(big, uint64_t{1} << 32);  // sparse
  const fs::path justBelow = tree.Write("disc/below.bin", "");
  // This is the largest size that still fits the record's 32-bit field; one byte more would wrap
  // to 0.
  fs::resize_file(justBelow, (uint64_t{1} << 32) - 1);
  testing::internal::CaptureStderr();
  ScanDirectory(index, tree.Root() / "disc", "/", true, true);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Served("/big.bin"), "");
  // Fatal on failure, since the next line dereferences the record that Find returns.
  ASSERT_EQ(Served("/below.bin"), "disc/below.bin");
  EXPECT_EQ(index.Find("/below.bin")->size, 0xFFFFFFFFu);
  EXPECT_NE(log.find("[dvd] WARNING: skipping " + big.string() + ": 4294967296 bytes"), std::string::npos) << log;
}

TEST_F(DiscIndexTest, LinksLeavingTheRootAreNotServed) {
  tree.Write("secret.txt", "secret");
  tree.Write("disc/inside.bin", "in");
  // The target lies inside the test tree but outside disc, the scanned root, so being reachable is
  // not enough to be served.
  fs::create_symlink(tree.Root() / "secret.txt", tree.Root() / "disc/escape.bin");
  // A link that stays within the root, with a target relative to its own folder, must not trigger
  // the refusal.
  fs::create_symlink("inside.bin", tree.Root() / "disc/alias.bin");
  testing::internal::CaptureStderr();
  ScanDirectory(index, tree.Root() / "disc", "/", true, true);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Served("/escape.bin"), "");
  EXPECT_EQ(Served("/secret.txt"), "");
  EXPECT_EQ(Served("/inside.bin"), "disc/inside.bin");
  EXPECT_NE(log.find("WARNING: not serving " + (tree.Root() / "disc/escape.bin").string()), std::string::npos) << log;
  // The refused file must not come in under a path that climbs out of the root either.
  for (const DVDFileEntry& record : index.fileEntries) EXPECT_EQ(record.discPath.find(".."), std::string::npos);
}

// A root named through a link or with a trailing slash, links to files inside it and a link to a folder (not
// entered): each registration is the file's place relative to the root, both resolved through links.
TEST_F(DiscIndexTest, RecordsOfATreeWithLinks) {
  tree.Write("disc/a.bin", "a");
  tree.Write("disc/deep/b.bin", "bb");
  fs::create_symlink("deep/b.bin", tree.Root() / "disc/alias.bin");
  fs::create_symlink("deep", tree.Root() / "disc/linked");
  fs::create_directory_symlink(tree.Root() / "disc", tree.Root() / "discLink");
  using Record = std::tuple<std::string, std::string, uint32_t>;  // disc path, host path below the tree, size
  // A multiset, because the order of a directory walk is unspecified and /deep/b.bin is registered
  // twice: once for the file and once for alias.bin, which takes the disc path of its target but
  // keeps its own host path.
  const std::multiset<Record> expected = {{"/a.bin", "a.bin", 1}, {"/deep/b.bin", "deep/b.bin", 2},
                                          {"/deep/b.bin", "alias.bin", 2}};
  // The same folder in five spellings. The records must not depend on which one the caller uses.
  for (const std::string root : {"disc", "disc/", "discLink", "discLink/", "disc/../disc"}) {
    DiscFileIndex scanned;
    ScanDirectory(scanned, tree.Root() / root, "/", true, true);
    std::multiset<Record> records;
    for (const DVDFileEntry& record : scanned.fileEntries) {
      EXPECT_FALSE(record.directory);
      // A scan does not assign disc offsets.
      EXPECT_EQ(record.wordOffset, 0u);
      const std::string rootText = (tree.Root() / root).string();
      const std::string host = record.hostPath.string();
      // The prefix must hold before it is cut off below; the search for the first character that
      // is not a slash copes with roots given with and without a trailing one.
      ASSERT_EQ(host.rfind(rootText, 0), 0u) << host;  // the walk's own path of the file, below the root as given
      records.insert({record.discPath, host.substr(host.find_first_not_of('/', rootText.size())), record.size});
    }
    EXPECT_EQ(records, expected) << root;
  }
}

TEST_F(DiscIndexTest, MappingsOutsideTheirOverlayRootAreNotServed) {
  tree.Write("disc/files/a.bin", "a");
  tree.Write("disc/sys/fst.bin", "");
  tree.Write("outside/a.bin", "stolen");
  tree.Folder("mod");
  // The first mapping starts under the overlay root but climbs out through "..", and the second
  // names an outside folder directly. Either would replace /a.bin with the outside file, so one
  // check on /a.bin covers both.
  const Overlay overlay{tree.Root() / "mod",
                        PatchSet{{{Kind::kFile, "/a.bin", tree.Root() / "mod/../outside/a.bin", false, false},
                                  {Kind::kFolder, "/", tree.Root() / "outside", true, true}}}};
  testing::internal::CaptureStderr();
  BuildDiscIndex(index, tree.Root() / "disc", {overlay}, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Served("/a.bin"), "disc/files/a.bin");
  EXPECT_NE(log.find("resolves outside the overlay root"), std::string::npos) << log;
}

TEST_F(DiscIndexTest, MappingDiscPathsWithDotDotAreRefused) {
  tree.Write("disc/files/a.bin", "a");
  tree.Write("disc/sys/fst.bin", "");
  tree.Write("mod/x.bin", "x");
  // The flags allow new paths, so a refusal can only come from the disc path. The first would fold
  // to /a.bin and the second to the disc root, where it would add /x.bin. A single "." is harmless
  // and is dropped, giving /b/c.bin.
  const Overlay overlay{tree.Root() / "mod",
                        PatchSet{{{Kind::kFile, "/sys/../a.bin", tree.Root() / "mod/x.bin", false, true},
                                  {Kind::kFolder, "/..", tree.Root() / "mod", true, true},
                                  {Kind::kFile, "/b/./c.bin", tree.Root() / "mod/x.bin", false, true}}}};
  testing::internal::CaptureStderr();
  BuildDiscIndex(index, tree.Root() / "disc", {overlay}, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Served("/a.bin"), "disc/files/a.bin");
  EXPECT_EQ(Served("/x.bin"), "");
  EXPECT_EQ(Served("/b/c.bin"), "mod/x.bin");
  EXPECT_NE(log.find("its disc path /sys/../a.bin contains \"..\""), std::string::npos) << log;
}

class DiscIndexBuildTest : public DiscIndexTest {
 protected:
  // Two files share a name apart from case and sit in different folders, which the by-name mapping
  // needs. With x.bin and the table that makes four disc files, the number the summary lines
  // expect.
  void SetUp() override {
    tree.Write("disc/files/common.szs", "disc-common");
    tree.Write("disc/files/Scene/Common.szs", "disc-scene-common");
    tree.Write("disc/files/x.bin", "disc-x");
    tree.Write("disc/sys/fst.bin", "table");
  }
  // Fills the fixture's index and returns what was logged on the way. The index is not cleared
  // first, so a test builds once.
  std::string Build(const std::vector<Overlay>& overlays, int32_t profile = 0) {
    testing::internal::CaptureStderr();
    BuildDiscIndex(index, tree.Root() / "disc", overlays, profile);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(DiscIndexBuildTest, DiscTreeAndSummary) {
  const std::string log = Build({});
  EXPECT_EQ(Served("/Scene/Common.szs"), "disc/files/Scene/Common.szs");
  EXPECT_EQ(Served("/sys/fst.bin"), "disc/sys/fst.bin");
  // Compared as a whole, so a stray warning on a plain disc also fails. Files below files/ land at
  // the disc root, and those below sys/ under /sys.
  EXPECT_EQ(log, "[dvd] disc index: 4 disc file(s), 0 overlay registration(s) from 0 root(s)\n");
}

TEST_F(DiscIndexBuildTest, ModPackProfileWithoutOverlaysWarns) {
  const std::string log = Build({}, 1);
  // A search limited to position 0 means that the warning must open the log.
  EXPECT_EQ(log.rfind("[dvd] WARNING: no Gildercrest overlay root was found.", 0), 0u) << log;
}

TEST_F(DiscIndexBuildTest, DiscShapedOverlay) {
  tree.Write("mod/Race/Course/x.szs", "course");
  // Without a patch set the overlay's own layout gives the disc paths, and a path new to the disc
  // is added without a create flag.
  const std::string log = Build({{tree.Root() / "mod", std::nullopt}});
  EXPECT_EQ(Served("/Race/Course/x.szs"), "mod/Race/Course/x.szs");
  EXPECT_NE(log.find("[dvd] " + (tree.Root() / "mod").string() +
                     ": no Riivolution XML found, treating the root as a disc-shaped overlay\n"),
            std::string::npos);
  EXPECT_NE(log.find("4 disc file(s), 1 overlay registration(s) from 1 root(s)"), std::string::npos);
}

TEST_F(DiscIndexBuildTest, FileMappingNeedsCreateForNewPaths) {
  tree.Write("mod/new.bin", "new");
  // The two flags of a mapping are recursive and create. /x.bin exists on the disc and is replaced
  // without create, /new.bin does not and is ignored, and /made.bin is added because create is
  // set. For /gone.bin create does not help, since the host file is missing.
  Build({{tree.Root() / "mod", PatchSet{{{Kind::kFile, "/new.bin", tree.Root() / "mod/new.bin", false, false},
                                         {Kind::kFile, "/x.bin", tree.Root() / "mod/new.bin", false, false},
                                         {Kind::kFile, "/made.bin", tree.Root() / "mod/new.bin", false, true},
                                         {Kind::kFile, "/gone.bin", tree.Root() / "mod/gone.bin", false, true}}}}});
  EXPECT_EQ(Served("/new.bin"), "");
  EXPECT_EQ(Served("/x.bin"), "mod/new.bin");
  EXPECT_EQ(Served("/made.bin"), "mod/new.bin");
  EXPECT_EQ(Served("/gone.bin"), "");
}

TEST_F(DiscIndexBuildTest, FolderMappingOntoADiscFolder) {
  tree.Write("mod/scene/common.SZS", "mod");
  tree.Write("mod/scene/deep/extra.bin", "extra");
  // Create is on but recursive is off, so deep/extra.bin is left out because its folder is not
  // entered, not because its path is new.
  Build({{tree.Root() / "mod", PatchSet{{{Kind::kFolder, "/Scene", tree.Root() / "mod/scene", false, true}}}}});
  // The overlay's common.SZS takes over the disc's Common.szs despite the different case of folder
  // and name.
  EXPECT_EQ(Served("/scene/common.szs"), "mod/scene/common.SZS");
  EXPECT_EQ(Served("/Scene/deep/extra.bin"), "");
}

TEST_F(DiscIndexBuildTest, ByNameMappingReplacesEveryMatchingName) {
  tree.Write("mod/names/COMMON.szs", "mod-common");
  tree.Write("mod/names/nomatch.bin", "none");
  // The mapping's disc path plays no part in this kind; files are matched by name alone, ignoring
  // case. One host file therefore replaces both common.szs entries, and the log counts those two
  // replaced disc files.
  const std::string log = Build(
      {{tree.Root() / "mod", PatchSet{{{Kind::kFolderByName, "/ignored", tree.Root() / "mod/names", false, false}}}}});
  EXPECT_EQ(Served("/common.szs"), "mod/names/COMMON.szs");
  EXPECT_EQ(Served("/Scene/Common.szs"), "mod/names/COMMON.szs");
  // A name that matches no disc file is not added.
  EXPECT_EQ(Served("/nomatch.bin"), "");
  EXPECT_NE(log.find("[dvd] " + (tree.Root() / "mod/names").string() + ": replaced 2 disc file(s) by filename\n"),
            std::string::npos)
      << log;
}

TEST_F(DiscIndexBuildTest, ByNameMappingOfAMissingFolderStillCounts) {
  const std::string log =
      Build({{tree.Root() / "mod", PatchSet{{{Kind::kFolderByName, "/", tree.Root() / "mod/absent", true, false}}}}});
  // The missing folder is no error: the mapping is still processed and reports zero replacements.
  EXPECT_NE(log.find(": replaced 0 disc file(s) by filename\n"), std::string::npos) << log;
}

TEST_F(DiscIndexBuildTest, FirstOverlayRootWins) {
  tree.Write("first/x.bin", "first");
  tree.Write("second/x.bin", "second");
  // Between roots the earlier one has precedence, the reverse of the rule for mappings within one
  // root.
  Build({{tree.Root() / "first", std::nullopt}, {tree.Root() / "second", std::nullopt}});
  EXPECT_EQ(Served("/x.bin"), "first/x.bin");
}

TEST_F(DiscIndexBuildTest, LaterMappingWithinOneRootWins) {
  tree.Write("mod/one.bin", "1");
  tree.Write("mod/two.bin", "2");
  // Both mappings target the same disc path, and the second in the list decides.
  Build({{tree.Root() / "mod", PatchSet{{{Kind::kFile, "/x.bin", tree.Root() / "mod/one.bin", false, false},
                                         {Kind::kFile, "/x.bin", tree.Root() / "mod/two.bin", false, false}}}}});
  EXPECT_EQ(Served("/x.bin"), "mod/two.bin");
}
}  // namespace
