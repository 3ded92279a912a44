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
void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.name; }


class NandPathTranslation : public testing::TestWithParam<TranslationCase> {};

TEST_P(NandPathTranslation, StaysBelowTheRoot) {
  const NandPathMap map{"/nand", std::nullopt};
  const TranslationCase& c = GetParam();
  const fs::path host = map.Translate(c.guest, kDataDir);
  if (c.host.empty()) {
    EXPECT_TRUE(host.empty()) << host;
  } else {
    EXPECT_EQ(host, fs::path("/nand") / c.host);
  }
}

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
  EXPECT_EQ(map.Translate(std::string(kDataDir) + "base", kDataDir), root / "title/00010004/53515650/database");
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
  map.Translate("save.bin", kDataDir);
  EXPECT_EQ(nand_test::ReadFile(redirect / "save.bin"), "guest changed it");
}

class TitleId : public testing::Test {
 protected:
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
};

TEST_F(TitleId, GameCodeFromLowMemoryElseBuiltIn) {
  EXPECT_EQ(CurrentQzrTitleIdLo(), 0x53515650u);  // zero bytes: the built-in "SQVP"
  EXPECT_EQ(CurrentNandDataDir(), "/title/00010004/53515650/data");
  EXPECT_EQ(CurrentNandDataDir().size(), 29u);
  Memory::Write32(0x80000000u, 0x52414241u);  // "RABA"
  EXPECT_EQ(CurrentNandDataDir(), "/title/00010004/52414241/data");
  Memory::Write32(0x80000000u, 0x52412D41u);  // "RA-A"
  EXPECT_EQ(CurrentQzrTitleIdLo(), 0x53515650u);
}
}  // namespace
