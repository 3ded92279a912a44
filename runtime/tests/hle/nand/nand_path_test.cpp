/*
 * Checks how guest paths become host paths. A path is first reduced as text, with relative names
 * placed below the game's data folder and ".." stopped at the top, then joined to the NAND root
 * or, inside the data folder, to a save redirect. Links met below the redirect are then followed,
 * and an empty result means the path is refused or names nothing usable. The last test covers the
 * title id in guest memory from which the data folder's name is built.
 */
#include "hle/nand/nand_path.h"

#include <gtest/gtest.h>

#include "hle/nand/nand_test_support.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
namespace fs = std::filesystem;
constexpr std::string_view kDataDir = "/title/00010004/53515650/data";

struct TranslationCase {
  const char* name;
  std::string guest;
  std::string host;  // relative to the root; "" for an empty result
};
// GoogleTest finds this by its argument type and prints the case name in failures instead of the
// raw bytes of the struct.
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.name; }


class NandPathTranslation : public testing::TestWithParam<TranslationCase> {};

TEST_P(NandPathTranslation, StaysBelowTheRoot) {
  const NandPathMap map{"/nand", std::nullopt};
  const TranslationCase& c = GetParam();
  const fs::path host = map.Translate(c.guest, kDataDir);
  // An empty expectation covers both the empty guest path and the root itself, since "/" and
  // "/a/.." also translate to an empty path.
  if (c.host.empty()) {
    EXPECT_TRUE(host.empty()) << host;
  } else {
    EXPECT_EQ(host, fs::path("/nand") / c.host);
  }
}

// In "dots", "." and the doubled slash vanish and ".." takes back b, which leaves a/c. In
// "relative_escape" the data folder is four names deep: four of the five ".." use it up, the fifth
// finds nothing to remove, and etc/passwd ends up below the root.
INSTANTIATE_TEST_SUITE_P(
    Table, NandPathTranslation,
    testing::Values(TranslationCase{"empty", "", ""},
                    TranslationCase{"relative", "abc", "title/00010004/53515650/data/abc"},
                    TranslationCase{"backslashes", "\\shared2\\menu", "shared2/menu"},
                    TranslationCase{"dots", "/a/./b/../c//", "a/c"},
                    TranslationCase{"above_top", "/../../x", "x"},
                    TranslationCase{"relative_escape", "../../../../../etc/passwd", "etc/passwd"},
                    TranslationCase{"root", "/", ""},
                    TranslationCase{"root_by_dots", "/a/..", ""},
                    TranslationCase{"case_kept", "/Shared2/QZSAV.DAT", "Shared2/QZSAV.DAT"},
                    TranslationCase{"odd_bytes", "/a b/c:d", "a b/c:d"}),
    [](const auto& info) { return info.param.name; });

TEST(NandPathRedirect, DataDirectoryGoesToTheRedirect) {
  nand_test::ScratchFolder scratch;
  const fs::path root = scratch.path() / "nand";
  const fs::path redirect = scratch.path() / "redirect";
  NandPathMap map{root, RuntimeRiivolution::SaveRedirect{redirect, false}};
  EXPECT_EQ(map.Translate(kDataDir, kDataDir), redirect);
  EXPECT_EQ(map.Translate("banner.bin", kDataDir), redirect / "banner.bin");
  EXPECT_EQ(map.Translate("a/../../x", kDataDir), root / "title/00010004/53515650/x");  // ".." leaves the redirect
  // The data folder has to match as whole names: "database" merely begins with "data", so it stays
  // in the NAND root.
  EXPECT_EQ(map.Translate(std::string(kDataDir) + "base", kDataDir), root / "title/00010004/53515650/database");
  // The match is case-sensitive as well, so DATA is a different folder from data.
  EXPECT_EQ(map.Translate("/title/00010004/53515650/DATA/x", kDataDir), root / "title/00010004/53515650/DATA/x");
}

TEST(NandPathRedirect, CloneCopiesOnceOnFirstUse) {
  nand_test::ScratchFolder scratch;
  const fs::path root = scratch.path() / "nand";
  const fs::path redirect = scratch.path() / "redirect";
  nand_test::WriteFile(root / "title/00010004/53515650/data/save.bin", "nand copy");
  NandPathMap map{root, RuntimeRiivolution::SaveRedirect{redirect, true}};
  EXPECT_EQ(map.Translate("save.bin", kDataDir), redirect / "save.bin");
  EXPECT_EQ(nand_test::ReadFile(redirect / "save.bin"), "nand copy");
  nand_test::WriteFile(redirect / "save.bin", "guest changed it");
  // Called for its side effect: a second copy here would overwrite the guest's change with "nand
  // copy".
  map.Translate("save.bin", kDataDir);
  EXPECT_EQ(nand_test::ReadFile(redirect / "save.bin"), "guest changed it");
}

// A save redirect folder in a mod, links in it, and a folder outside with a file of the user's.
class NandPathRedirectLinks : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(saved_ / "b");
    fs::create_directories(outside_);
    nand_test::WriteFile(outside_ / "user.txt", "the user's");
  }
  // The translation of a path of the game's data folder.
  fs::path Translate(const std::string& name) const { return map_.Translate(name, kDataDir); }
  // Creates the link's parent folders first. The target is stored as given, so a relative one
  // counts from the folder that holds the link: "../b" in a/peer means b in the redirect folder.
  void Link(const fs::path& target, const std::string& name) const {
    fs::create_directories((saved_ / name).parent_path());
    fs::create_symlink(target, saved_ / name);
  }

  // Must stay the first member: the paths and the map below are initialised from it, in order of
  // declaration.
  nand_test::ScratchFolder scratch_;
  const fs::path saved_ = scratch_.path() / "mod" / "saved";
  const fs::path outside_ = scratch_.path() / "outside";
  const NandPathMap map_{scratch_.path() / "nand", RuntimeRiivolution::SaveRedirect{saved_, false}};
};

struct RedirectLinkCase {
  const char* name;
  const char* link;    // below the redirect folder
  const char* target;  // "<outside>/" is the outside folder
  std::string guest;
  const char* host;  // below the redirect folder; null when refused
};
void PrintTo(const RedirectLinkCase& c, std::ostream* os) { *os << c.name; }

class NandPathRedirectLinkTable : public NandPathRedirectLinks,
                                  public testing::WithParamInterface<RedirectLinkCase> {};

TEST_P(NandPathRedirectLinkTable, ALinkIsFollowedOnlyWhileItStaysInTheRedirectFolder) {
  const RedirectLinkCase& c = GetParam();
  std::string target = c.target;
  // The marker is 10 characters long, so "<outside>/user.txt" leaves "user.txt". The bare marker
  // leaves an empty name, which still gives the outside folder.
  if (target.starts_with("<outside>/")) target = (outside_ / target.substr(10)).string();
  Link(target, c.link);
  const fs::path host = Translate(c.guest);
  if (c.host == nullptr) {
    EXPECT_TRUE(host.empty()) << host;
  } else {
    EXPECT_EQ(host, saved_ / c.host);
  }
  EXPECT_EQ(nand_test::ReadFile(outside_ / "user.txt"), "the user's");
}

// Guest dots are resolved as text before links are looked at, so "sub/../x.bin" never touches the
// link sub, while "x/../sub/./new.bin" becomes sub/new.bin and is refused. "dots_up_to_the_mod" is
// refused although its path leads back into saved, because the link on the way leaves the folder.
// A dangling link is judged by where it points, not by whether the target exists.
INSTANTIATE_TEST_SUITE_P(
    Table, NandPathRedirectLinkTable,
    testing::Values(
        RedirectLinkCase{"file_out", "rksys.dat", "<outside>/user.txt", "rksys.dat", nullptr},
        RedirectLinkCase{"deep_file_out", "a/b/save.bin", "<outside>/user.txt", "a/b/save.bin", nullptr},
        RedirectLinkCase{"folder_out", "sub", "<outside>/", "sub/new.bin", nullptr},
        RedirectLinkCase{"deep_folder_out", "a/sub", "<outside>/", "a/sub/x/y.bin", nullptr},
        RedirectLinkCase{"folder_out_by_guest_dots", "sub", "<outside>/", "x/../sub/./new.bin", nullptr},
        RedirectLinkCase{"dots_up_to_the_mod", "up", "..", "up/saved/x.bin", nullptr},
        RedirectLinkCase{"dangling_out", "ghost.bin", "<outside>/missing.bin", "ghost.bin", nullptr},
        RedirectLinkCase{"loop", "loop", "loop", "loop/x.bin", nullptr},
        RedirectLinkCase{"peer_inside", "a/peer", "../b", "a/peer/file.bin", "b/file.bin"},
        RedirectLinkCase{"itself", "self", ".", "self/x.bin", "x.bin"},
        RedirectLinkCase{"guest_dots_past_the_link", "sub", "<outside>/", "sub/../x.bin", "x.bin"}),
    [](const auto& info) { return info.param.name; });

// Guards against remembering an earlier answer: links have to be looked at in every call, since a
// folder can be swapped while the game runs.
TEST_F(NandPathRedirectLinks, AFolderSwappedForALinkBetweenTwoCallsIsRefusedAtTheSecond) {
  fs::create_directories(saved_ / "sub");
  EXPECT_EQ(Translate("sub/a.bin"), saved_ / "sub" / "a.bin");
  fs::rename(saved_ / "sub", saved_ / "sub.old");
  Link(outside_, "sub");
  EXPECT_TRUE(Translate("sub/a.bin").empty());
  // The link itself is refused too, not just names below it.
  EXPECT_TRUE(Translate("sub").empty());
}

// Checks the redirect folder itself, not the names in it. user.txt does exist behind the link, so
// an empty result is a refusal and not a missing file.
TEST_F(NandPathRedirectLinks, TheRedirectFolderSwappedForALinkIsRefused) {
  fs::rename(saved_, scratch_.path() / "mod" / "saved.old");
  fs::create_directory_symlink(outside_, saved_);
  EXPECT_TRUE(Translate("user.txt").empty());
  EXPECT_TRUE(Translate(std::string(kDataDir)).empty());
}

class TitleId : public testing::Test {
 protected:
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
};

TEST_F(TitleId, GameCodeFromLowMemoryElseBuiltIn) {
  EXPECT_EQ(CurrentQzrTitleIdLo(), 0x53515650u);  // zero bytes: the built-in "SQVP"
  EXPECT_EQ(CurrentNandDataDir(), "/title/00010004/53515650/data");
  // 6 for "/title", 9 for each of the two id parts and 5 for "/data" make 29.
  EXPECT_EQ(CurrentNandDataDir().size(), 29u);
  Memory::Write32(0x80000000u, 0x52414241u);  // "RABA"
  // The id is read from guest memory at each call: the new code shows up although the folder was
  // already asked for above.
  EXPECT_EQ(CurrentNandDataDir(), "/title/00010004/52414241/data");
  // One character that is neither letter nor digit (0x2D is "-") discards the whole code, and the
  // built-in id takes its place.
  Memory::Write32(0x80000000u, 0x52412D41u);  // "RA-A"
  EXPECT_EQ(CurrentQzrTitleIdLo(), 0x53515650u);
}
}  // namespace
