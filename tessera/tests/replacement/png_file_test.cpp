// PNG files of each colour type read to RGBA8, and the error lines of files that cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "log_capture.h"
#include "png_fixture.h"
#include "runtime/tests/support/temp_folder.h"
#include "tessera/replacement/png_file.h"

namespace tessera::gfx::png {
namespace {
using testing::PngImage;

// Writes small PNGs with known pixels, reads them back through load_png_file and read_png_header,
// and checks the texture or the log lines that result. Fixture files are written before a
// ScopedLogCapture is opened, so the captured lines come from the reader alone. Errors reduces
// those lines to the messages at LOG_ERROR and, on the way, expects every line, whatever its
// level, to carry the reader's module name. A failed read must return nothing and leave exactly
// one error message.
std::vector<std::string> Errors(const std::vector<testing::LogLine>& lines) {
  std::vector<std::string> errors;
  for (const testing::LogLine& line : lines) {
    EXPECT_EQ(line.module, "tessera::gfx::png");
    if (line.level == LOG_ERROR) errors.push_back(line.message);
  }
  return errors;
}

struct ColourCase {
  const char* name;
  PngImage image;
  std::vector<uint8_t> rgba;
};

TEST(PngFile, EveryColourTypeReadsAsRgba8) {
  // Samples of 16 bits keep only their high byte: 0xFF00 must come back as 0xFF, where dividing by
  // 257 would round to 0xFE. Samples below 8 bits are stretched to the full range, so the bits 101
  // give 255, 0, 255. In the 2-bit palette case 0b00011000 holds the indices 0, 1 and 2 from the
  // high bits down; the single transparency value belongs to index 0 and the other two stay
  // opaque.
  const ColourCase cases[] = {
      {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {10, 200}}, {10, 10, 10, 255, 200, 200, 200, 255}},
      {"grey 1-bit", {8, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255,
        0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
      {"grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 128}}, {77, 77, 77, 128}},
      {"rgb", {1, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgba", {1, 1, PNG_COLOR_TYPE_RGBA, 8, {9, 8, 7, 6}}, {9, 8, 7, 6}},
      {"rgb 16-bit", {1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}}, {0x12, 0xAB, 0xFF, 255}},
      {"grey with alpha 16-bit", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x40, 0x01, 0x80, 0xFF}},
       {0x40, 0x40, 0x40, 0x80}},
      {"palette 2-bit with transparency",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 2, {0b00011000}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {0x80}},
       {255, 0, 0, 0x80, 0, 255, 0, 255, 0, 0, 255, 255}},
      {"palette 8-bit", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{1, 2, 3}, {4, 5, 6}}}, {4, 5, 6, 255, 1, 2, 3, 255}},
  };
  test_support::TempFolder folder;
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder / (std::string(c.name) + ".png");
    testing::WritePng(path, c.image);
    testing::ScopedLogCapture capture;
    const auto texture = load_png_file(path);
    // The checks below dereference the texture, so a failed load ends the whole test here, not
    // just this case.
    ASSERT_TRUE(texture);
    EXPECT_TRUE(Errors(capture.lines()).empty());
    EXPECT_EQ(texture->format, WGPUTextureFormat_RGBA8Unorm);
    EXPECT_EQ(texture->width, c.image.width);
    EXPECT_EQ(texture->height, c.image.height);
    EXPECT_EQ(texture->mipCount, 1u);
    EXPECT_FALSE(texture->hasArbitraryMips);
    // Comparing whole vectors checks the length too: a row with padding or a missing alpha byte
    // would fail even if the colours were right.
    EXPECT_EQ(std::vector<uint8_t>(texture->data.data, texture->data.data + texture->data.length), c.rgba);
  }
}

TEST(PngFile, MissingFileGivesItsErrorLine) {
  test_support::TempFolder folder;
  testing::ScopedLogCapture capture;
  const auto path = folder / "absent.png";
  EXPECT_FALSE(load_png_file(path));
  EXPECT_EQ(Errors(capture.lines()), std::vector<std::string>{"failed to open file: " + path.string()});
}

TEST(PngFile, DamagedAndOversizedFilesGiveTheLibpngErrorLine) {
  test_support::TempFolder folder;
  const auto whole = folder / "whole.png";
  testing::WritePng(whole, {16, 16, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(16 * 16 * 3, 0x33)});
  const std::string bytes = test_support::ReadFile(whole);

  std::vector<std::pair<std::string, std::filesystem::path>> files;
  // 8 bytes are the bare PNG signature. 30 bytes end inside the checksum of the header chunk,
  // which closes at 33 (8 + 4 + 4 + 13 + 4). The end chunk takes the last 12 bytes, so dropping 13
  // also damages the chunk before it.
  for (const size_t length : {size_t{8}, size_t{30}, bytes.size() / 2, bytes.size() - 13}) {
    const auto path = folder / ("cut" + std::to_string(length) + ".png");
    test_support::WriteFile(path, bytes.substr(0, length));
    files.emplace_back("cut at " + std::to_string(length), path);
  }
  const auto notPng = folder / "text.png";
  test_support::WriteFile(notPng, "this is not an image at all, only words");
  files.emplace_back("not a PNG", notPng);
  const auto wide = folder / "wide.png";
  testing::WritePng(wide, {20000, 1, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint8_t>(20000, 1)});
  files.emplace_back("wider than the cap", wide);
  const auto tall = folder / "tall.png";
  // A 1-bit row of one pixel still fills a byte, hence 16385 bytes for 16385 rows.
  testing::WritePng(tall, {1, 16385, PNG_COLOR_TYPE_GRAY, 1, std::vector<uint8_t>(16385, 0)});
  files.emplace_back("taller than the cap", tall);

  for (const auto& [name, path] : files) {
    SCOPED_TRACE(name);
    testing::ScopedLogCapture capture;
    EXPECT_FALSE(load_png_file(path));
    EXPECT_EQ(Errors(capture.lines()), std::vector<std::string>{"libpng encountered an error"});
  }
}

// The header alone is read without the image data: a file cut inside its image still gives its size, one cut
// inside its header gives the error line.
TEST(PngFile, TheHeaderIsReadWithoutTheImage) {
  test_support::TempFolder folder;
  const auto whole = folder / "whole.png";
  std::vector<uint8_t> noise(64 * 40 * 2);  // hardly compressible, so half the file lies inside the image data
  // The product is formed before the shift, and the cast keeps its bits 13 to 20. The noise is the
  // same on each run, so the cut below falls in the same place.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  testing::WritePng(whole, {64, 40, PNG_COLOR_TYPE_GRAY_ALPHA, 8, noise});
  const std::string bytes = test_support::ReadFile(whole);
  const auto cut = folder / "cut.png";
  test_support::WriteFile(cut, bytes.substr(0, bytes.size() / 2));
  const auto header = read_png_header(cut);
  ASSERT_TRUE(header);
  // The header reports the format the pixels would be decoded to, not the grey with alpha stored
  // in the file.
  EXPECT_EQ(header->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(header->width, 64u);
  EXPECT_EQ(header->height, 40u);
  const auto inHeader = folder / "in_header.png";
  test_support::WriteFile(inHeader, bytes.substr(0, 30));
  // Opened only now, so that the list holds nothing from the successful read above.
  testing::ScopedLogCapture capture;
  EXPECT_FALSE(read_png_header(inHeader));
  EXPECT_EQ(Errors(capture.lines()), std::vector<std::string>{"libpng encountered an error"});
}
}  // namespace
}  // namespace tessera::gfx::png
