// Texture replacement and dumping in demo runs: the folder indexed at start and the switches of Config.toml.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brackenhold_run.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace brackenhold_run;

constexpr const char* kIndexLine = "[tessera] [1] [tessera::gfx::texture_replacement] Indexed ";

class DemoTextureReplacementTest : public BrackenholdRunTest {
 protected:
  fs::path Replacements() const { return userData_ / "texture_replacements"; }
  fs::path Dumps() const { return userData_ / "Cache" / "texture_dumps"; }
};

TEST_F(DemoTextureReplacementTest, TheReplacementFolderBesideTheConfigurationIsIndexedAtStart) {
  // Two names of replacements (one in a sub-folder), a side-file level and a file that is no replacement.
  test_support::WriteFile(Replacements() / "tex1_8x8_0123456789abcdef_6.png", "x");
  test_support::WriteFile(Replacements() / "sub" / "tex1_16x4_$_1.dds", "x");
  test_support::WriteFile(Replacements() / "tex1_8x8_0123456789abcdef_6_mip1.png", "x");
  test_support::WriteFile(Replacements() / "notes.txt", "x");
  const ChildRun run = StartDemo("", CapturedVideoConfig("texture_replacements = true\ntexture_dumps = true\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the renderer starts only with a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr(std::string(kIndexLine) + "2 texture replacements\n"));
  EXPECT_TRUE(fs::is_directory(Dumps()));
}

TEST_F(DemoTextureReplacementTest, DumpsAloneSwitchNothingOn) {
  const ChildRun run = StartDemo("", CapturedVideoConfig("texture_dumps = true\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the renderer starts only with a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, Not(HasSubstr(kIndexLine)));
  EXPECT_FALSE(fs::exists(Replacements()));
  EXPECT_FALSE(fs::exists(Dumps()));
}
}  // namespace
