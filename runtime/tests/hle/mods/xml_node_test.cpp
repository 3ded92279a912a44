/*
 * Pins down how XmlNode turns attribute text into numbers and booleans, and which documents
 * ParseXml accepts. The attribute tests build their node by hand, so they don't depend on the
 * parser; text that breaks the rules gives the caller's fallback. The parser tests check what
 * reaches the tree and where the depth and element limits fall.
 */
#include "hle/mods/xml_node.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using RiivolutionContract::XmlNode;

XmlNode WithValue(const std::string& value) {
  XmlNode node;
  node.attributes.emplace_back("v", value);
  return node;
}

struct UintCase {
  const char* text;
  uint32_t expected;  // fallback 7
};

TEST(XmlAttributeUint, FollowsTheNumberRules) {
  // Both 0x and 0X start a hex number, while spaces, a plus sign and fractions are refused. Values
  // stop at 32 bits: 4294967295 is read, but 4294967296, one more, gives 7.
  const UintCase cases[] = {{"0x1F", 31},      {"0X1f", 31},        {"0x", 7},        {"4294967295", 4294967295u},
                            {"4294967296", 7}, {"0x100000000", 7},  {" 1", 7},        {"+1", 7},
                            {"1.0", 7},        {"", 7},             {"01", 1},        {"0xg", 7},
                            {"12", 12},        {"0xFFFFFFFF", 0xFFFFFFFFu}};
  for (const UintCase& c : cases) EXPECT_EQ(WithValue(c.text).AttributeUint("v", 7), c.expected) << c.text;
  EXPECT_EQ(XmlNode{}.AttributeUint("v", 7), 7u);
  EXPECT_EQ(XmlNode::AttributeUintFromText("0x20", 7), 32u);
}

TEST(XmlAttributeInt, TakesOneMinusAndWrapsToSigned) {
  // Hex works after the minus too, and large values wrap: 4294967295 is 0xFFFFFFFF, which is -1. A
  // magnitude of 2147483648 gives the fallback with either sign.
  const std::pair<const char*, int32_t> cases[] = {{"-5", -5},          {"4294967295", -1}, {"-a", 9},
                                                   {"2147483648", 9},   {"-2147483648", 9}, {"-", 9},
                                                   {"--1", 9},          {"0x10", 16},       {"-0x10", -16},
                                                   {"2147483647", 2147483647}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(WithValue(text).AttributeInt("v", 9), expected) << text;
}

TEST(XmlAttributeBool, KnowsThreeSpellingsEach) {
  // 2 marks a text that is neither true nor false; letter case matters, so True is one of them.
  const std::pair<const char*, int> cases[] = {{"1", 1},   {"yes", 1}, {"true", 1}, {"0", 0},  {"no", 0},
                                               {"false", 0}, {"True", 2}, {"on", 2},   {"", 2}, {"YES", 2}};
  for (const auto& [text, expected] : cases) {
    const XmlNode node = WithValue(text);
    if (expected == 2) {
      EXPECT_TRUE(node.AttributeBool("v", true)) << text;
      EXPECT_FALSE(node.AttributeBool("v", false)) << text;
    } else {
      // The fallback passed is the opposite of the expected answer, so falling back would fail the
      // check.
      EXPECT_EQ(node.AttributeBool("v", expected == 0), expected == 1) << text;
    }
  }
}

TEST(XmlParse, CopiesElementsAndAttributesInOrderOnly) {
  const auto root = RiivolutionContract::ParseXml(
      "<?xml version=\"1.0\"?><a x=\"1\" y=\"&amp;\"><!-- c --><b/>text<![CDATA[z]]><c k=\"v\"><d/></c></a>");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "a");
  ASSERT_EQ(root->attributes.size(), 2u);
  EXPECT_EQ(root->attributes[1].second, "&");
  // The comment, the text and the CDATA section between the elements are dropped, which leaves b
  // and c.
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[1].name, "c");
  EXPECT_EQ(root->children[1].Attribute("k", ""), "v");
  EXPECT_EQ(root->children[1].children.size(), 1u);
}

TEST(XmlParse, RefusesMalformedEmptyTooDeepAndTooLargeTrees) {
  EXPECT_FALSE(RiivolutionContract::ParseXml("<a><b></a>"));
  EXPECT_FALSE(RiivolutionContract::ParseXml(""));
  EXPECT_FALSE(RiivolutionContract::ParseXml("<!-- only a comment -->"));
  auto nested = [](size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "<e>";
    for (size_t i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  EXPECT_TRUE(RiivolutionContract::ParseXml(nested(RiivolutionContract::kMaxXmlDepth)));
  EXPECT_FALSE(RiivolutionContract::ParseXml(nested(RiivolutionContract::kMaxXmlDepth + 1)));
  auto flat = [](size_t childCount) {
    std::string text = "<r>";
    for (size_t i = 0; i < childCount; ++i) text += "<e/>";
    return text + "</r>";
  };
  // The root counts as an element too, so one child fewer than the limit still fits.
  EXPECT_TRUE(RiivolutionContract::ParseXml(flat(RiivolutionContract::kMaxXmlElements - 1)));
  EXPECT_FALSE(RiivolutionContract::ParseXml(flat(RiivolutionContract::kMaxXmlElements)));
}
}  // namespace
