// The folder walk behind the replacement index, and the order of the lookups in it.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/tests/support/temp_folder.h"
#include "runtime/tests/support/wide_tree.h"
#include "tessera/replacement/replacement_index.h"

namespace tessera::gfx::texture_replacement {
namespace {
namespace fs = std::filesystem;

// Builds folder trees of tiny files and links, runs index_replacement_folder over them and checks
// which keys, paths and entry counts come out; the last test fills an index by hand and queries it
// with find_replacement_path. The files hold only an "x", since the walk goes by names and never
// needs a real image. The tests also rely on WriteFile to make the parent folders, because links
// are then created inside them.
void Touch(const fs::path& path) { test_support::WriteFile(path, "x"); }

// Size and palette flag match the 64x32 names used below, so a test picks a file by its hash and
// format alone. Hashes in names are hexadecimal.
RuntimeTextureKey Key(uint64_t hash, uint32_t format) { return {hash, 0, 64, 32, false, format}; }

TEST(ReplacementIndex, WalkFollowsLinksOnceAndSkipsDumpsAndSideFiles) {
  test_support::TempFolder folder;
  const fs::path root = folder / "texture_replacements";
  const fs::path outside = folder / "elsewhere";
  Touch(root / "tex1_64x32_1_14.dds");
  Touch(root / "deep" / "er" / "tex1_64x32_2_14.PNG");
  Touch(root / "tex1_64x32_1_14_mip1.dds");    // side file
  Touch(root / "tex1_64x32_3_14_mip2.png");    // side file without a main file
  Touch(root / "tex1_64x32_4_14.txt");         // not an image
  Touch(root / "notes_64x32_5_14.png");        // not a replacement name
  Touch(root / "Dumps" / "tex1_64x32_6_14.dds");  // inside the dump folder, named in another case
  Touch(outside / "tex1_64x32_7_14.dds");
  fs::create_directory_symlink(outside, root / "linked");
  fs::create_directory_symlink(root, root / "deep" / "loop");  // a cycle back to the top
  fs::create_directory_symlink(root / "deep", root / "deep" / "er" / "up");
  // The key comes from the link's own name, hash 8, not from its target's, hash 7; both are
  // therefore in the index.
  fs::create_symlink(outside / "tex1_64x32_7_14.dds", root / "tex1_64x32_8_14.dds");

  // The four entries are 1 at the top, 2 two folders down, 7 through the linked folder and 8
  // through the linked file. The dump folder is passed in lower case while the one on disk is
  // "Dumps", and it must still be left out.
  const ReplacementIndex index = index_replacement_folder(root, root / "dumps").index;
  EXPECT_EQ(index.size(), 4u);
  for (const uint64_t hash : {1, 2, 7, 8}) EXPECT_TRUE(index.contains(Key(hash, 14))) << hash;
  // The path kept is the direct one, not one through "loop" or "up", and the extension keeps its
  // upper case.
  EXPECT_EQ(index.at(Key(2, 14)).path, root / "deep" / "er" / "tex1_64x32_2_14.PNG");
}

TEST(ReplacementIndex, DumpsAreIndexedWhenTheDumpFolderLiesElsewhere) {
  test_support::TempFolder folder;
  Touch(folder / "r" / "dumps" / "tex1_64x32_6_14.dds");
  // A folder named "dumps" is not special by itself; it is skipped only when it is the dump folder
  // passed in. An empty dump path excludes nothing, and a missing root gives an empty index.
  EXPECT_EQ(index_replacement_folder(folder / "r", folder / "cache" / "dumps").index.size(), 1u);
  EXPECT_EQ(index_replacement_folder(folder / "r", fs::path()).index.size(), 1u);
  EXPECT_TRUE(index_replacement_folder(folder / "missing", fs::path()).index.empty());
}

TEST(ReplacementIndex, TheFirstFileMetForAKeyStays) {
  test_support::TempFolder folder;
  // Both names parse to the same key, as the "m" and "arb" parts do not enter it.
  Touch(folder / "tex1_64x32_m_0123456789abcdef_14_arb.png");
  Touch(folder / "tex1_64x32_0123456789abcdef_14.png");
  const ReplacementIndex index = index_replacement_folder(folder.path(), fs::path()).index;
  ASSERT_EQ(index.size(), 1u);
  const fs::path kept = index.at(Key(0x0123456789abcdefull, 14)).path.filename();
  // The order in which a directory lists its files is unspecified, so either name may win; only
  // the single entry is certain.
  EXPECT_TRUE(kept == "tex1_64x32_m_0123456789abcdef_14_arb.png" || kept == "tex1_64x32_0123456789abcdef_14.png");
}

TEST(ReplacementIndex, TheWalkStopsAtTheDepthCap) {
  test_support::TempFolder folder;
  fs::path deep = folder.path();
  // The loop runs once more than the cap. With a cap of 3 it would add four folders: the file in
  // the fourth is out of reach, the one in the third is still found.
  for (int i = 0; i <= kMaxFolderDepth; ++i) deep /= "d";
  Touch(deep / "tex1_64x32_1_14.dds");
  Touch(deep.parent_path() / "tex1_64x32_2_14.dds");
  const ReplacementIndex index = index_replacement_folder(folder.path(), fs::path()).index;
  EXPECT_EQ(index.size(), 1u);
  EXPECT_TRUE(index.contains(Key(2, 14)));
}

TEST(ReplacementIndex, EachFolderIsWalkedOnceWhateverTheLinksLeadingToIt) {
  test_support::TempFolder folder;
  const fs::path root = folder / "texture_replacements";
  Touch(root / "pack" / "tex1_64x32_1_14.dds");
  Touch(root / "pack" / "sub" / "notes.txt");
  // Relative targets resolve from the folder holding the link: "self" is the root, "alias" is
  // pack, and "up" leads from sub back to pack.
  fs::create_directory_symlink(".", root / "self");
  fs::create_directory_symlink("pack", root / "alias");
  fs::create_directory_symlink("..", root / "pack" / "sub" / "up");
  const IndexedFolder indexed = index_replacement_folder(root, fs::path());
  EXPECT_EQ(indexed.index.size(), 1u);
  // pack, self and alias; tex1_64x32_1_14.dds and sub; notes.txt and up: the links are looked at, not entered.
  EXPECT_EQ(indexed.entryCount, 7u);
  EXPECT_FALSE(indexed.entryLimitReached);
}

TEST(ReplacementIndex, ALinkToALargeTreeStopsAtTheEntryBound) {
  test_support::TempFolder folder;
  const fs::path root = folder / "texture_replacements";
  constexpr uint64_t kBound = 2000;
  test_support::MakeWideTree(folder / "elsewhere", kBound + 100);
  // No file is written under the root here, so it has to be made before a link can be placed in
  // it.
  fs::create_directories(root);
  fs::create_directory_symlink(folder / "elsewhere", root / "linked");
  const IndexedFolder indexed = index_replacement_folder(root, fs::path(), kBound);
  // The walk stops exactly on the bound, and the count includes entries that give no key. The
  // other tests leave the bound at its default.
  EXPECT_EQ(indexed.entryCount, kBound);
  EXPECT_TRUE(indexed.entryLimitReached);
}

TEST(ReplacementIndex, LookupOrder) {
  const RuntimeTextureKey exact{0xAA, 0xBB, 16, 16, true, 9};
  RuntimeTextureKey anyPalette = exact;
  anyPalette.tlutHash = kTlutWildcard;
  RuntimeTextureKey anyTexture = exact;
  anyTexture.textureHash = kHashWildcard;
  RuntimeTextureKey bothWildcards = anyPalette;
  bothWildcards.textureHash = kHashWildcard;

  // Each entry's path serves as a label, so a result tells which key matched; "none" stands for a
  // null result.
  const auto found = [](const ReplacementIndex& index, const RuntimeTextureKey& key) -> std::string {
    const ReplacementIndexEntry* entry = find_replacement_path(index, key);
    return entry == nullptr ? "none" : entry->path.string();
  };
  ReplacementIndex index{{exact, {"exact"}}, {anyPalette, {"any palette"}}, {anyTexture, {"any texture"}},
                         {bothWildcards, {"both"}}};
  EXPECT_EQ(found(index, exact), "exact");
  // Removing the winner each time uncovers the next choice: exact key, then any palette, then any
  // texture.
  index.erase(exact);
  EXPECT_EQ(found(index, exact), "any palette");
  index.erase(anyPalette);
  EXPECT_EQ(found(index, exact), "any texture");
  index.erase(anyTexture);
  EXPECT_EQ(found(index, exact), "none") << "a name with both wildcards never matches";

  const RuntimeTextureKey direct{0xAA, 0, 64, 32, false, 14};
  RuntimeTextureKey directAnyTexture = direct;
  directAnyTexture.textureHash = kHashWildcard;
  RuntimeTextureKey directWithPaletteWildcard = direct;
  directWithPaletteWildcard.tlutHash = kTlutWildcard;
  const ReplacementIndex directIndex{{directWithPaletteWildcard, {"palette wildcard"}},
                                     {directAnyTexture, {"any texture"}}};
  // For a texture without a palette the palette wildcard is not tried, though such an entry is
  // present, and the lookup goes on to the texture wildcard.
  EXPECT_EQ(found(directIndex, direct), "any texture");
  // Wildcards stand for hashes only: another height, or another format in the next check, finds
  // nothing.
  EXPECT_EQ(found(directIndex, RuntimeTextureKey{0xAA, 0, 64, 64, false, 14}), "none");
  EXPECT_EQ(found(directIndex, RuntimeTextureKey{0xAA, 0, 64, 32, false, 6}), "none");
}
}  // namespace
}  // namespace tessera::gfx::texture_replacement
