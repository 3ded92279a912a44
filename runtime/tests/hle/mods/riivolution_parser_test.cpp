/*
 * Feeds XML text to the two Riivolution parsers and checks the structures they return. A text that
 * is not well-formed, has another root element or the wrong version yields nullopt. Beyond that
 * point parsing is lenient: absent attributes take defaults and unknown elements are passed over.
 */
#include "hle/mods/riivolution_parser.h"

#include <gtest/gtest.h>

namespace {
using namespace RiivolutionContract;

TEST(RiivolutionParse, AcceptsOnlyWiidiscVersionOne) {
  // The version is read as a whole integer, with leading zeros or a hex prefix allowed, so 01 and
  // 0x1 equal 1 while 1.0 fails. Element names are case-sensitive, and the unclosed element in the
  // last case is not well-formed XML.
  const std::pair<const char*, bool> cases[] = {
      {"<wiidisc version=\"1\"/>", true},     {"<wiidisc version=\"01\"/>", true},
      {"<wiidisc version=\"0x1\"/>", true},   {"<WiiDisc version=\"1\"/>", false},
      {"<wiidisc version=\"2\"/>", false},    {"<wiidisc version=\"1.0\"/>", false},
      {"<wiidisc/>", false},                  {"<wiidisc version=\"1\">", false}};
  for (const auto& [text, accepted] : cases) EXPECT_EQ(ParseString(text).has_value(), accepted) << text;
}

TEST(RiivolutionParse, EntriesTakeTheirDefaults) {
  const auto disc = ParseString(
      "<wiidisc version=\"1\" root=\"/top\"><patch id=\"p\"><file/><folder/><savegame/><memory/><other/></patch>"
      "<patch id=\"q\" root=\"/own\"/></wiidisc>");
  ASSERT_TRUE(disc);
  ASSERT_EQ(disc->patches.size(), 2u);
  const Patch& p = disc->patches[0];
  // Patch p has no root of its own and takes the document's; q overrides it.
  EXPECT_EQ(p.root, "/top");
  EXPECT_EQ(disc->patches[1].root, "/own");
  ASSERT_EQ(p.files.size(), 1u);
  EXPECT_TRUE(p.files[0].disc.empty() && p.files[0].external.empty());
  EXPECT_TRUE(p.files[0].resize);
  EXPECT_FALSE(p.files[0].create);
  EXPECT_EQ(p.files[0].offset + p.files[0].fileoffset + p.files[0].length, 0u);
  ASSERT_EQ(p.folders.size(), 1u);
  EXPECT_TRUE(p.folders[0].resize && p.folders[0].recursive);
  EXPECT_FALSE(p.folders[0].create);
  ASSERT_EQ(p.savegames.size(), 1u);
  EXPECT_TRUE(p.savegames[0].clone);
  ASSERT_EQ(p.memory.size(), 1u);
  EXPECT_EQ(p.memory[0].align, 1u);
  EXPECT_FALSE(p.memory[0].ocarina || p.memory[0].search);
}

TEST(RiivolutionParse, ReadsEntryAttributes) {
  // Flags are given here as yes/no, true/false and 1/0, and numbers in decimal or hex: 0x10 is 16.
  const auto disc = ParseString(
      "<wiidisc version=\"1\"><patch id=\"p\">"
      "<file disc=\"/a\" external=\"b\" resize=\"no\" create=\"yes\" offset=\"0x10\" fileoffset=\"2\" length=\"3\"/>"
      "<folder disc=\"/d\" external=\"e\" recursive=\"false\" create=\"1\" length=\"0x4\"/>"
      "<savegame external=\"/s\" clone=\"0\"/>"
      "<memory offset=\"0x80001000\" value=\"0102\" valuefile=\"v\" original=\"00\" ocarina=\"true\" align=\"4\"/>"
      "</patch></wiidisc>");
  ASSERT_TRUE(disc);
  const Patch& p = disc->patches[0];
  EXPECT_EQ(p.files[0].disc, "/a");
  EXPECT_FALSE(p.files[0].resize);
  EXPECT_TRUE(p.files[0].create);
  EXPECT_EQ(p.files[0].offset, 16u);
  EXPECT_EQ(p.files[0].fileoffset, 2u);
  EXPECT_EQ(p.files[0].length, 3u);
  EXPECT_FALSE(p.folders[0].recursive);
  EXPECT_TRUE(p.folders[0].create);
  EXPECT_EQ(p.folders[0].length, 4u);
  EXPECT_FALSE(p.savegames[0].clone);
  EXPECT_EQ(p.memory[0].offset, 0x80001000u);
  EXPECT_EQ(p.memory[0].value, "0102");
  EXPECT_EQ(p.memory[0].valuefile, "v");
  EXPECT_TRUE(p.memory[0].ocarina);
  EXPECT_EQ(p.memory[0].align, 4u);
}

TEST(RiivolutionParse, ParamsAreInheritedAndTheLastWins) {
  // Parameters flow from option to choice to patch reference, and a later value replaces an
  // earlier one: k goes option, choice, ref1, ref2. The parameter named only is set just at the
  // option and reaches the reference unchanged.
  const auto disc = ParseString(
      "<wiidisc version=\"1\"><options><section name=\"S\"><option id=\"o\" name=\"O\" default=\"2\">"
      "<param name=\"k\" value=\"option\"/><param name=\"only\" value=\"o\"/>"
      "<choice name=\"c\"><param name=\"k\" value=\"choice\"/>"
      "<patch id=\"p\"><param name=\"k\" value=\"ref1\"/><param name=\"k\" value=\"ref2\"/></patch></choice>"
      "</option></section></options></wiidisc>");
  ASSERT_TRUE(disc);
  const Option& option = disc->sections.at(0).options.at(0);
  // The option has one choice, yet a default of 2 is kept: the parser does not check the range.
  EXPECT_EQ(option.selected, 2u);
  const PatchReference& ref = option.choices.at(0).patches.at(0);
  EXPECT_EQ(ref.params.at("k"), "ref2");
  EXPECT_EQ(ref.params.at("only"), "o");
}

TEST(RiivolutionParse, LaterIdElementsOverrideWhatTheySet) {
  const auto disc = ParseString(
      "<wiidisc version=\"1\"><id game=\"SQV\"><region type=\"P\"/><region type=\"E\"/></id>"
      "<id developer=\"01\" disc=\"x\" version=\"3\"/></wiidisc>");
  ASSERT_TRUE(disc);
  // The second id element has no game attribute, so the value of the first stays.
  EXPECT_EQ(disc->game, "SQV");
  EXPECT_EQ(disc->developer, "01");
  // The text x is not a number, and the field becomes -1, which IsValidForGame takes as no
  // condition.
  EXPECT_EQ(disc->disc, -1);
  EXPECT_EQ(disc->revision, 3);
  EXPECT_EQ(disc->regions, (std::vector<std::string>{"P", "E"}));
}

TEST(RiivolutionParse, OptionsAnywhereAddSectionsInOrder) {
  const auto disc = ParseString(
      "<wiidisc version=\"1\"><options><section name=\"a\"/></options><patch id=\"p\"/>"
      "<options><section name=\"b\"/><section name=\"c\"/></options></wiidisc>");
  ASSERT_TRUE(disc);
  // Sections from both options elements end up in one list, and the patch between them does not
  // matter.
  ASSERT_EQ(disc->sections.size(), 3u);
  EXPECT_EQ(disc->sections[2].name, "c");
}

TEST(RiivolutionParseConfig, ReadsVersionTwoOptions) {
  EXPECT_FALSE(ParseConfigString("<riivolution version=\"1\"/>"));
  EXPECT_FALSE(ParseConfigString("<wiidisc version=\"2\"/>"));
  const auto empty = ParseConfigString("<riivolution version=\"2\"/>");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->options.empty());
  const auto config =
      ParseConfigString("<riivolution version=\"2\"><option id=\"a\" default=\"3\"/><x/><option/></riivolution>");
  ASSERT_TRUE(config);
  // The x element is skipped, while an option without attributes still counts and gets an empty
  // id.
  ASSERT_EQ(config->options.size(), 2u);
  EXPECT_EQ(config->options[0].defaultChoice, 3u);
  EXPECT_EQ(config->options[1].id, "");
}
}  // namespace
