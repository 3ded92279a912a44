/*
 * Tests how a parsed Riivolution document becomes the patches for one game. A disc is checked
 * against the game's ID, revision and disc number; config defaults and selections set which choice
 * of an option is active; GeneratePatches then follows the references of the active choices,
 * copies the named patches and fills in their macros. Choices count from 1, and 0 means off. The
 * last test turns external paths into host paths that may not climb above their starting folder.
 */
#include "hle/mods/riivolution_options.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
using namespace RiivolutionContract;

Disc IdDisc(std::optional<std::string> game, std::optional<std::string> developer,
            std::optional<std::vector<std::string>> regions) {
  Disc disc;
  disc.game = std::move(game);
  disc.developer = std::move(developer);
  disc.regions = std::move(regions);
  return disc;
}

TEST(RiivolutionGameCheck, MatchesGamePrefixMakerAndRegion) {
  using Regions = std::vector<std::string>;
  // With the ID SQVP01, game is compared as a prefix, so SQV fits and the longer SQVP01X does not.
  // Developer must equal the last two characters, and a region must be exactly the fourth, P. An
  // empty region list sets no condition.
  const std::pair<Disc, bool> cases[] = {
      {IdDisc("SQV", std::nullopt, std::nullopt), true},    {IdDisc("SQVE", std::nullopt, std::nullopt), false},
      {IdDisc("SQVP01X", std::nullopt, std::nullopt), false}, {IdDisc("SQVP01", "01", std::nullopt), true},
      {IdDisc(std::nullopt, "0", std::nullopt), false},      {IdDisc(std::nullopt, "02", std::nullopt), false},
      {IdDisc(std::nullopt, std::nullopt, Regions{"P"}), true},
      {IdDisc(std::nullopt, std::nullopt, Regions{"E", "P"}), true},
      {IdDisc(std::nullopt, std::nullopt, Regions{"PAL"}), false},
      {IdDisc(std::nullopt, std::nullopt, Regions{}), true}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].first.IsValidForGame("SQVP01", std::nullopt, std::nullopt), cases[i].second) << i;
  }
  // A five-character ID is refused even by a disc that sets no condition.
  EXPECT_FALSE(Disc{}.IsValidForGame("SQVP0", std::nullopt, std::nullopt));
}

TEST(RiivolutionGameCheck, DiscAndRevisionMustMatchTheCaller) {
  Disc disc;
  disc.disc = 0;
  EXPECT_FALSE(disc.IsValidForGame("SQVP01", std::nullopt, std::nullopt));
  EXPECT_TRUE(disc.IsValidForGame("SQVP01", std::nullopt, uint8_t{0}));
  EXPECT_FALSE(disc.IsValidForGame("SQVP01", std::nullopt, uint8_t{1}));
  // Here -1 sets no condition, so even a caller without a disc number passes.
  disc.disc = -1;
  EXPECT_TRUE(disc.IsValidForGame("SQVP01", std::nullopt, std::nullopt));
  disc.disc.reset();
  disc.revision = 2;
  EXPECT_TRUE(disc.IsValidForGame("SQVP01", uint16_t{2}, uint8_t{0}));
  EXPECT_FALSE(disc.IsValidForGame("SQVP01", uint16_t{1}, uint8_t{0}));
}

Disc MenuDisc() {
  Disc disc;
  Option unnamed{"Mode", "", {{"one", {}}, {"two", {}}}, 1};
  Option named{"Speed", "speed", {{"slow", {}}, {"fast", {}}}, 0};
  disc.sections.push_back({"Tracks", {unnamed, named}});
  return disc;
}

TEST(RiivolutionOptions, ConfigDefaultsMatchIdOrSectionAndName) {
  Disc disc = MenuDisc();
  // The combined key is section and name without a separator, so "Tracks Mode" matches nothing and
  // Mode keeps 1.
  ApplyConfigDefaults(disc, Config{2, {{"Tracks Mode", 0}, {"speed", 2}}});
  EXPECT_EQ(disc.sections[0].options[0].selected, 1u);
  EXPECT_EQ(disc.sections[0].options[1].selected, 2u);
  ApplyConfigDefaults(disc, Config{2, {{"TracksMode", 9}, {"TracksMode", 2}}});
  EXPECT_EQ(disc.sections[0].options[0].selected, 2u);
}

TEST(RiivolutionOptions, SelectionsNeedAChoiceInRange) {
  Disc disc = MenuDisc();
  // An empty section matches in Tracks too. Mode has two choices, so 3 is dropped, and no section
  // is called Other.
  ApplySelections(disc, {{"", "Speed", 2}, {"Tracks", "Mode", 3}, {"Other", "speed", 1}});
  EXPECT_EQ(disc.sections[0].options[1].selected, 2u);
  EXPECT_EQ(disc.sections[0].options[0].selected, 1u);
  ApplySelections(disc, {{"Tracks", "Mode", 0}});
  EXPECT_EQ(disc.sections[0].options[0].selected, 0u);
}

TEST(RiivolutionPatches, ReferencesExpandWithMacros) {
  Disc disc;
  Patch a{"a", "/{$__gameid}", {{"/{$__region}/a", "{$x}-{$__maker}{$none}"}}, {}, {{"{$y}"}}, {}};
  disc.patches.push_back(a);
  // The reference to the missing patch adds nothing. In the first reference {$x} becomes the text
  // {$y}, which is not expanded again; the last one has no parameters, so {$x} stays as written.
  const Choice choice{"c", {{"a", {{"x", "{$y}"}, {"y", "1"}}}, {"missing", {}}, {"a", {}}}};
  disc.sections.push_back({"S", {Option{"O", "o", {choice}, 1}, Option{"Off", "off", {choice}, 0}}});
  const std::vector<Patch> patches = disc.GeneratePatches("SQVP01");
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].root, "/SQV");
  EXPECT_EQ(patches[0].files[0].disc, "/P/a");
  EXPECT_EQ(patches[0].files[0].external, "{$y}-01{$none}");
  EXPECT_EQ(patches[0].savegames[0].external, "1");
  EXPECT_EQ(patches[1].files[0].external, "{$x}-01{$none}");
  // Three characters leave region and maker empty, hence the doubled slash.
  EXPECT_EQ(disc.GeneratePatches("SQV")[0].files[0].disc, "//a");
  EXPECT_THROW(disc.GeneratePatches("SQ"), std::out_of_range);
}

TEST(RiivolutionPatches, TheFirstMacroOfTheTableWinsWhereNamesOverlap) {
  // Macros are tried in the table's order, not as listed here: a comes ahead of a}b, so {$a}b}
  // gives Yb}. The built-in __gameid goes ahead of a parameter of the same name. An opening {$
  // that starts no known macro is copied as it stands.
  const struct {
    PatchParams params;
    const char* text;
    const char* expanded;
  } cases[] = {
      {{{"a}b", "X"}, {"", "E"}}, "{$a}b}{$}{$a}", "XE{$a}"},
      {{{"a}b", "X"}, {"a", "Y"}}, "{$a}b}", "Yb}"},
      {{{"__gameid", "mine"}, {"__gameid}x", "Z"}}, "{$__gameid}x}", "SQVx}"},
      {{{"x{$y", "1"}, {"y", "2"}}, "{$x{$y}{${$y}", "1{$2"},
      {{}, "{${$__maker}}$", "{$01}$"},
  };
  for (const auto& c : cases) {
    Disc disc;
    disc.patches.push_back(Patch{"p", c.text, {}, {}, {}, {}});
    const Choice choice{"c", {{"p", c.params}}};
    disc.sections.push_back({"S", {Option{"O", "o", {choice}, 1}}});
    EXPECT_EQ(disc.GeneratePatches("SQVP01").at(0).root, c.expanded) << c.text;
  }
}

TEST(RiivolutionPaths, StayBelowTheirStart) {
  // A leading slash starts at the first folder, other paths at the second. A .. may undo a part
  // already entered, as in files/../b, but a/../../b would leave the start and gives nullopt, as
  // does a backslash.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"files/a.bin", "C:/mods/riivolution/files/a.bin"},
      {"/files/./a.bin", "C:/mods/files/a.bin"},
      {"files/../b", "C:/mods/riivolution/b"},
      {"../b", std::nullopt},
      {"a/../../b", std::nullopt},
      {"files\\a.bin", std::nullopt},
      {"", "C:/mods/riivolution"},
      {"//a//b/", "C:/mods/a/b"}};
  for (const auto& [relative, expected] : cases) {
    EXPECT_EQ(MakeAbsoluteFromRelative("C:/mods", "C:/mods/riivolution", relative), expected) << relative;
  }
  EXPECT_EQ(MakeAbsoluteFromRelative("/r", "/base///", "x"), "/base/x");
}
}  // namespace
