// Decisions the generator takes on the CPU: the folding of alpha-test terms and what a module leaves out.
#include <gtest/gtest.h>

#include <string>

#include "shader_configs.h"
#include "tessera/shaders/shader_wgsl.h"

namespace tessera::testing {
namespace {
using gx::AlphaCompareExpr;

// Terms are checked at three depths: one comparison at a time, in pairs through the combiner, and
// as they end up in a whole generated module. A term is either decided, with constant 1 or 0, or
// open, with constant -1 and its WGSL condition in text. The module tests change a base
// configuration, generate it through Source and search the result literally, so spacing and
// parentheses count.
const AlphaCompareExpr kTrue{{}, 1};
const AlphaCompareExpr kFalse{{}, 0};
const AlphaCompareExpr kA{"(alphaCompare < 5u)", -1};
const AlphaCompareExpr kB{"(alphaCompare > 9u)", -1};

TEST(ShaderAlphaCompareTest, TermsFoldAtTheirLimits) {
  EXPECT_EQ(gx::alpha_compare(1, 0).constant, 0);    // less than 0
  EXPECT_EQ(gx::alpha_compare(3, 255).constant, 1);  // at most 255
  EXPECT_EQ(gx::alpha_compare(4, 255).constant, 0);  // greater than 255
  EXPECT_EQ(gx::alpha_compare(6, 0).constant, 1);    // at least 0
  EXPECT_EQ(gx::alpha_compare(0, 17).constant, 0);
  EXPECT_EQ(gx::alpha_compare(7, 17).constant, 1);
  // Reference 17 leaves the result to the pixel, so a condition must remain. 254 is the last
  // reference that greater-than can still beat, since alpha 255 passes.
  EXPECT_EQ(gx::alpha_compare(5, 17).text, "(alphaCompare != 17u)");
  EXPECT_EQ(gx::alpha_compare(4, 254).text, "(alphaCompare > 254u)");
}

TEST(ShaderAlphaCompareTest, CombinationsFollowTheirTruthTables) {
  struct Case {
    uint32_t op;
    AlphaCompareExpr a, b;
    int constant;
    std::string text;
  };
  // Op 0 is and, 1 is or, 2 is exclusive or and 3 its negation. One decided term can settle 0 or
  // 1, but never 2 or 3: kA against kTrue under op 2 stays open as the negated kA.
  const Case cases[] = {
      {0, kA, kFalse, 0, ""},          {0, kTrue, kB, -1, kB.text},     {0, kA, kB, -1, "(" + kA.text + " && " + kB.text + ")"},
      {1, kA, kTrue, 1, ""},           {1, kFalse, kB, -1, kB.text},    {1, kA, kB, -1, "(" + kA.text + " || " + kB.text + ")"},
      {2, kTrue, kFalse, 1, ""},       {2, kTrue, kTrue, 0, ""},        {2, kA, kTrue, -1, "!" + kA.text},
      {2, kFalse, kB, -1, kB.text},    {2, kA, kB, -1, "(" + kA.text + " != " + kB.text + ")"},
      {3, kTrue, kFalse, 0, ""},       {3, kFalse, kFalse, 1, ""},      {3, kA, kTrue, -1, kA.text},
      {3, kFalse, kB, -1, "!" + kB.text}, {3, kA, kB, -1, "(" + kA.text + " == " + kB.text + ")"},
  };
  for (const Case& c : cases) {
    const AlphaCompareExpr result = gx::alpha_compare_combine(c.op, c.a, c.b);
    EXPECT_EQ(result.constant, c.constant) << c.op << " " << c.a.text << " " << c.b.text;
    if (c.constant < 0) {
      EXPECT_EQ(result.text, c.text) << c.op;
    }
  }
}

std::string Source(const gx::ShaderConfig& config) { return gx::generate_wgsl(config, {false, false}); }

TEST(ShaderTextTest, AnAlphaTestThatAlwaysFailsDiscardsEverything) {
  gx::ShaderConfig c = BaseShaderConfig();
  // The first term folds to 0, which settles the and whatever the open second term gives, so the
  // discard stands without an if.
  c.alphaCompare = {4, 255, 0, 6, 3};  // greater than 255 and at least 3
  EXPECT_NE(Source(c).find("// Alpha compare\n    discard;"), std::string::npos);
  c.alphaCompare = {7, 0, 2, 7, 0};  // always xor always
  EXPECT_EQ(Source(c).find("Alpha compare"), std::string::npos);
  // The second term folds to 1 and drops out, leaving only the first condition inside the
  // negation.
  c.alphaCompare = {4, 128, 0, 7, 0};
  EXPECT_NE(Source(c).find("if (!(alphaCompare > 128u)) { discard; }"), std::string::npos);
}

TEST(ShaderTextTest, IdenticalConfigurationsGiveIdenticalText) {
  EXPECT_EQ(Source(BaseShaderConfig()), Source(BaseShaderConfig()));
  gx::ShaderConfig other = BaseShaderConfig();
  other.tevStages[0].colorBias = 1;
  EXPECT_NE(Source(BaseShaderConfig()), Source(other));
}

TEST(ShaderTextTest, ZeroStagesLeaveThePreviousRegisterAsDeclared) {
  gx::ShaderConfig c = BaseShaderConfig();
  // WGSL zero-initialises a var declared without a value, so prev is defined even when no stage
  // writes it.
  c.numTevStages = 0;
  const std::string source = Source(c);
  EXPECT_EQ(source.find("// TEV stage"), std::string::npos);
  EXPECT_NE(source.find("var prev: vec4f;"), std::string::npos);
}

TEST(ShaderTextTest, LittleEndianArraysAreReadUnswapped) {
  gx::ShaderConfig c = BaseShaderConfig();
  // The 16 returns as the index's offset within the vertex and the 4 as the array stride. Only the
  // array fetch ends in true; the index fetch keeps false.
  c.vtxAttrs[13] = {3, 2, GX_U16, 16, 4, 0, 1, 0};
  const std::string source = Source(c);
  EXPECT_NE(source.find("fetch_u16_2_abuf(ubuf.array_start[1][0] + raw_fetch_u16_1_vbuf(ubuf.vtx_start + vidx * 20u + 16u, "
                        "false) * 4u, 0u, true)"),
            std::string::npos)
      << source;
}
}  // namespace
}  // namespace tessera::testing
