// Texture replacement and dumping in demo runs: the folder indexed at start, the switches of Config.toml, the
// textured scene's textures dumped under their key names, and replacement files drawn in the scene's place.
#include <xxhash.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "brackenhold_run.h"
#include "support/wide_tree.h"
#include "tessera/replacement/dds_file.h"
#include "tessera/replacement/replacement_index.h"
#include "tessera/tests/png_fixture.h"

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

using Rgba = std::array<uint8_t, 4>;
constexpr uint32_t kSide = 8;  // every texture of the scene is 8 x 8

// One texture of the demo's textured scene as the game stores it (the GX layout of its format) and as RGBA.
struct DemoTexture {
  uint32_t format;
  std::vector<uint8_t> bytes;
  std::vector<Rgba> texels;  // row by row
  std::vector<uint8_t> paletteRange;  // the palette entries its indices use, for C8

  std::string Name() const {
    const uint64_t hash = XXH64(bytes.data(), bytes.size(), 0);
    if (paletteRange.empty()) return fmt::format("tex1_8x8_{:016x}_{}.dds", hash, format);
    return fmt::format("tex1_8x8_{:016x}_{:016x}_{}.dds", hash, XXH64(paletteRange.data(), paletteRange.size(), 0),
                       format);
  }
};

// Offset of texel (x, y) in an 8 x 8 image of tiles w x h texels of `size` bytes each, tiles row by row.
size_t Tiled(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t size) {
  const uint32_t tile = (y / h) * (kSide / w) + x / w;
  return (size_t{tile} * w * h + (y % h) * w + x % w) * size;
}

Rgba Expand565(uint16_t c) {
  const uint32_t r = c >> 11, g = c >> 5 & 63, b = c & 31;
  return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
          static_cast<uint8_t>(b << 3 | b >> 2), 255};
}

// An image made texel by texel: `rule` stores the bytes of texel (x, y) in place and gives its RGBA.
template <typename Rule>
DemoTexture Texture(uint32_t format, size_t byteCount, Rule rule) {
  DemoTexture texture{format, std::vector<uint8_t>(byteCount), {}, {}};
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) texture.texels.push_back(rule(x, y, texture.bytes));
  }
  return texture;
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// RGBA8 in quadrants: each 4 x 4 tile holds 16 alpha-red pairs, then 16 green-blue pairs.
DemoTexture Quadrants(const std::array<Rgba, 4>& colours) {
  return Texture(6, 256, [&](uint32_t x, uint32_t y, std::vector<uint8_t>& bytes) {
    const Rgba c = colours[(y / 4) * 2 + x / 4];
    const size_t at = 64 * ((y / 4) * 2 + x / 4) + 2 * ((y % 4) * 4 + x % 4);
    bytes[at] = 255;
    bytes[at + 1] = c[0];
    bytes[at + 32] = c[1];
    bytes[at + 33] = c[2];
    return c;
  });
}

// The first four entries of the scene's 16-entry RGB565 palette (the rest are black), big-endian.
constexpr std::array<uint16_t, 4> kPalette = {0xFD00, 0x07FF, 0xF81F, 0x0400};

// The scene's textures from its rules, in the order of its quads (left to right, top row first), then the RGBA8
// image as the game repaints it at frame 35.
std::vector<DemoTexture> DemoTextures() {
  std::vector<DemoTexture> textures;
  textures.push_back(Quadrants({Rgba{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}));
  // RGB5A3 stripes two texels wide, both opaque: 0xFFE0 (R 31, G 31, B 0) and 0xC01F (R 16, G 0, B 31).
  textures.push_back(Texture(5, 128, [](uint32_t x, uint32_t y, std::vector<uint8_t>& bytes) {
    const bool yellow = (x / 2) % 2 == 0;
    Put16(bytes, Tiled(x, y, 4, 4, 2), yellow ? 0xFFE0 : 0xC01F);
    return yellow ? Rgba{255, 255, 0, 255} : Rgba{132, 0, 255, 255};
  }));
  // I8 ramp 16 + 32 x: all four channels the value.
  textures.push_back(Texture(1, 64, [](uint32_t x, uint32_t y, std::vector<uint8_t>& bytes) {
    const uint8_t v = static_cast<uint8_t>(16 + 32 * x);
    bytes[Tiled(x, y, 8, 4, 1)] = v;
    return Rgba{v, v, v, v};
  }));
  // IA8 checker, alpha byte first: intensity 255 and 0x40, opaque.
  textures.push_back(Texture(3, 128, [](uint32_t x, uint32_t y, std::vector<uint8_t>& bytes) {
    const uint8_t i = (x + y) % 2 == 0 ? 255 : 0x40;
    bytes[Tiled(x, y, 4, 4, 2)] = 255;
    bytes[Tiled(x, y, 4, 4, 2) + 1] = i;
    return Rgba{i, i, i, 255};
  }));
  // CMPR: four sub-blocks of red (0xF800) and blue (0x001F) in four-colour mode, their blends
  // (5 c0 + 3 c1) >> 3 and (3 c0 + 5 c1) >> 3 as colours 2 and 3; index rows 0x2D (0 2 3 1) in the first and last
  // sub-block, 0x78 (1 3 2 0) in the other two.
  const std::array<Rgba, 4> cmpr = {Rgba{255, 0, 0, 255}, {0, 0, 255, 255}, {159, 0, 95, 255}, {95, 0, 159, 255}};
  textures.push_back(Texture(14, 32, [&](uint32_t x, uint32_t y, std::vector<uint8_t>& bytes) {
    const uint32_t sub = (y / 4) * 2 + x / 4;
    const uint8_t rows = sub == 0 || sub == 3 ? 0x2D : 0x78;
    Put16(bytes, 8 * sub, 0xF800);
    Put16(bytes, 8 * sub + 2, 0x001F);
    bytes[8 * sub + 4 + y % 4] = rows;
    return cmpr[rows >> (6 - 2 * (x % 4)) & 3];
  }));
  // C8 diagonal stripes through the first four palette entries: the key hashes those four.
  textures.push_back(Texture(9, 64, [](uint32_t x, uint32_t y, std::vector<uint8_t>& bytes) {
    const uint8_t index = static_cast<uint8_t>((x / 2 + y / 2) % 4);
    bytes[Tiled(x, y, 8, 4, 1)] = index;
    return Expand565(kPalette[index]);
  }));
  textures.back().paletteRange.resize(2 * kPalette.size());
  for (size_t i = 0; i < kPalette.size(); ++i) Put16(textures.back().paletteRange, 2 * i, kPalette[i]);
  textures.push_back(Quadrants({Rgba{255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}, {0, 0, 0, 255}}));
  return textures;
}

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

// A link to a tree larger than the bound (the whole file system, say) is walked as far as the bound. The tree is
// made here: the file system's own folders come and go under a running machine, and an error ends a walk.
TEST_F(DemoTextureReplacementTest, ALinkToALargeTreeIsWalkedOnlyUpToTheBound) {
  test_support::MakeWideTree(userData_ / "elsewhere", tessera::gfx::texture_replacement::kMaxWalkedEntries + 1);
  fs::create_directories(Replacements());
  fs::create_directory_symlink(userData_ / "elsewhere", Replacements() / "linked");
  const ChildRun run = StartDemo("", CapturedVideoConfig("texture_replacements = true\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the renderer starts only with a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("[tessera::gfx::texture_replacement] texture_replacement: " +
                                    Replacements().string() + " holds more than 262144 entries with its links "
                                    "followed; only the first 262144 were looked at\n"));
}

TEST_F(DemoTextureReplacementTest, ADumpReplacesALinkAtItsNameAndLeavesWhereItLedAlone) {
  const std::string dumpName = DemoTextures()[0].Name();
  const fs::path outside = userData_ / "outside.txt";
  test_support::WriteFile(outside, "the user's own file");
  fs::create_directories(Dumps());
  fs::create_symlink(outside, Dumps() / dumpName);
  const ChildRun run = StartDemo("", CapturedVideoConfig("texture_replacements = true\ntexture_dumps = true\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the renderer starts only with a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(outside), "the user's own file");
  EXPECT_FALSE(fs::is_symlink(Dumps() / dumpName));
  EXPECT_EQ(ReadFile(Dumps() / dumpName).size(), 128u + kSide * kSide * 4);
}

TEST_F(DemoTextureReplacementTest, DumpsAloneSwitchNothingOn) {
  const ChildRun run = StartDemo("", CapturedVideoConfig("texture_dumps = true\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the renderer starts only with a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, Not(HasSubstr(kIndexLine)));
  EXPECT_FALSE(fs::exists(Replacements()));
  EXPECT_FALSE(fs::exists(Dumps()));
}

// The id of a process that has ended (and been waited for).
pid_t EndedProcessId() {
  const char* argv[] = {"true", nullptr};
  pid_t child = 0;
  EXPECT_EQ(posix_spawn(&child, "/bin/true", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// A run that crashed while writing a dump left its stage beside the dump's name. The next start removes it, with
// the dump switch off too; a stage of a running writer (here the test itself) and a file of another name stay.
TEST_F(DemoTextureReplacementTest, TheStageOfADumpWhoseWriterEndedIsRemovedAtStart) {
  const std::string dumpName = DemoTextures()[0].Name();
  const std::string ended = std::to_string(EndedProcessId());
  const fs::path stale = Dumps() / (dumpName + ".tmp" + ended);
  const fs::path running = Dumps() / (dumpName + ".tmp" + std::to_string(getpid()));
  const fs::path other = Dumps() / ("notes.txt.tmp" + ended);
  for (const fs::path& file : {stale, running, other}) test_support::WriteFile(file, "partial");
  const ChildRun run = StartDemo("", CapturedVideoConfig());
  if (!HasDisplay()) GTEST_SKIP() << "the renderer starts only with a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// With dumping on, the run leaves the scene's six textures and the repainted RGBA8 image, each under the name a
// replacement of it would need, decoded to RGBA8 after the 128-byte header.
TEST_F(DemoTextureReplacementTest, DumpsHoldTheTexturedScenesTexturesOnceEachUnderTheirKeyNames) {
  const ChildRun run = StartDemo("", CapturedVideoConfig("texture_replacements = true\ntexture_dumps = true\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::string> dumped = FileNames(Dumps());
  const std::regex form("tex1_8x8_[0-9a-f]{16}(_[0-9a-f]{16})?_[0-9]+\\.dds");
  for (const std::string& name : dumped) EXPECT_TRUE(std::regex_match(name, form)) << name;
  const std::vector<DemoTexture> textures = DemoTextures();
  std::vector<std::string> expected;
  for (const DemoTexture& texture : textures) expected.push_back(texture.Name());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(dumped, expected);
  for (const DemoTexture& texture : textures) {
    SCOPED_TRACE(texture.Name());
    const std::string file = ReadFile(Dumps() / texture.Name());
    ASSERT_EQ(file.size(), 128u + kSide * kSide * 4);
    for (size_t i = 0; i < texture.texels.size(); ++i) {
      const Rgba dumpedTexel = {static_cast<uint8_t>(file[128 + 4 * i]), static_cast<uint8_t>(file[129 + 4 * i]),
                                static_cast<uint8_t>(file[130 + 4 * i]), static_cast<uint8_t>(file[131 + 4 * i])};
      ASSERT_EQ(dumpedTexel, texture.texels[i]) << "texel " << i % kSide << "," << i / kSide;
    }
  }
}

// The scene's quads in the capture: three columns and two rows of equal cells, one quad inside each.
bool InQuadCell(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t quad) {
  return x * 3 / width == quad % 3 && y * 2 / height == quad / 3;
}

// A PNG of 16 x 16 texels (an orange and blue checker of 4 x 4 texel squares) stands in for the I8 ramp, and a
// 4 x 4 DDS of colour steps for the C8 stripes (a paletted name, keyed by the four entries it uses). The frame is
// the reference image, which differs from the scene without replacements inside those two quads only.
TEST_F(DemoTextureReplacementTest, ReplacementFilesAreDrawnInPlaceOfTheirTexturesAndTheOtherQuadsStayTheSame) {
  const std::vector<DemoTexture> textures = DemoTextures();
  std::vector<uint8_t> checker;
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const bool orange = (x / 4 + y / 4) % 2 == 0;
      checker.insert(checker.end(), {static_cast<uint8_t>(orange ? 255 : 0), static_cast<uint8_t>(orange ? 128 : 96),
                                     static_cast<uint8_t>(orange ? 0 : 255)});
    }
  }
  fs::path png = Replacements() / textures[2].Name();
  png.replace_extension(".png");
  tessera::testing::WritePng(png, {16, 16, PNG_COLOR_TYPE_RGB, 8, checker});
  std::vector<uint8_t> steps;
  for (uint8_t y = 0; y < 4; ++y) {
    for (uint8_t x = 0; x < 4; ++x) {
      steps.insert(steps.end(), {static_cast<uint8_t>(85 * x), static_cast<uint8_t>(85 * y),
                                 static_cast<uint8_t>(255 - 85 * x), 255});
    }
  }
  ASSERT_TRUE(tessera::gfx::dds::write_rgba8_dds(Replacements() / textures[5].Name(), 4, 4,
                                                 {steps.data(), steps.size()}));
  ExpectDisplayCopyMatches(34, "demo_textured_scene_replaced", "texture_replacements = true\n");
  if (HasFatalFailure() || IsSkipped()) return;

  const tessera::testing::CapturedImage image = ReadCapture(userData_ / "demo_textured_scene_replaced.bmp");
  const auto scene = tessera::gfx::png::load_png_file(fs::path(APP_TEST_DATA_DIR) / "demo_textured_scene_before.png");
  ASSERT_TRUE(scene.has_value());
  ASSERT_EQ(image.width, scene->width);
  ASSERT_EQ(image.height, scene->height);
  std::array<uint32_t, 6> changed{};
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const size_t pixel = size_t{y} * image.width + x;
      const uint8_t* bgra = image.bgra.data() + pixel * 4;
      const uint8_t* rgba = scene->data.data + pixel * 4;
      if (bgra[2] == rgba[0] && bgra[1] == rgba[1] && bgra[0] == rgba[2]) continue;
      for (uint32_t quad = 0; quad < 6; ++quad) changed[quad] += InQuadCell(x, y, image.width, image.height, quad);
    }
  }
  // Most of each replaced quad changed (a few texels of the stand-ins match the old colours), nothing elsewhere.
  const uint32_t cell = image.width / 3 * (image.height / 2);
  EXPECT_EQ(changed, (std::array<uint32_t, 6>{0, 0, changed[2], 0, 0, changed[5]}));
  EXPECT_GT(changed[2], cell / 4);
  EXPECT_GT(changed[5], cell / 4);
}

// Seven pictures of 16384 x 16384 black texels (small files: one bit a texel, compressed), one under each of the
// scene's texture names: each would take 1 GiB as RGBA8, more than the 256 MiB the device takes in one upload, so
// each is refused from its header, before anything is decoded, and the scene keeps its own textures.
TEST_F(DemoTextureReplacementTest, PicturesLargerThanTheDeviceTakesAreRefusedFromTheirHeadersUndecoded) {
  constexpr uint32_t kHugeSide = tessera::gfx::dds::kMaxImageSide;
  const fs::path first = Replacements() / "first.png";
  tessera::testing::WritePng(first, {kHugeSide, kHugeSide, PNG_COLOR_TYPE_GRAY, 1,
                                     std::vector<uint8_t>(size_t{kHugeSide} / 8 * kHugeSide, 0)});
  std::vector<fs::path> pictures;
  for (const DemoTexture& texture : DemoTextures()) {
    fs::path png = Replacements() / texture.Name();
    png.replace_extension(".png");
    fs::copy_file(first, png);
    pictures.push_back(png);
  }
  fs::remove(first);
  const ChildRun run = StartDemo("", CapturedVideoConfig("texture_replacements = true\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const fs::path& png : pictures) {
    EXPECT_THAT(run.output, HasSubstr("texture_replacement: failed to load texture " + png.string() +
                                      ": 16384x16384 takes 1073741824 bytes, more than the device's "));
  }
  EXPECT_LT(run.peakResidentBytes, uint64_t{1} << 30) << "a picture was decoded whole";
}

// A replacement is found by the texture's bytes: once the game repaints its RGBA8 image the new bytes have no
// replacement, so the frame after the repaint shows the game's own picture, and only the new image is dumped.
TEST_F(DemoTextureReplacementTest, ARepaintedTextureLeavesTheReplacementOfItsOldBytes) {
  const std::vector<DemoTexture> textures = DemoTextures();
  fs::path png = Replacements() / textures[0].Name();
  png.replace_extension(".png");
  tessera::testing::WritePng(png, {2, 2, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(12, 0x80)});
  ExpectDisplayCopyMatches(39, "demo_textured_scene_after", "texture_replacements = true\ntexture_dumps = true\n");
  if (HasFatalFailure() || IsSkipped()) return;
  std::vector<std::string> expected;
  for (size_t i = 1; i < textures.size(); ++i) expected.push_back(textures[i].Name());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames(Dumps()), expected) << "the replaced image is not dumped, its repainted bytes are";
}
}  // namespace
