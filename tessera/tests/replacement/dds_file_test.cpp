// DDS files: the RGBA8 writer's bytes, the legacy and extended headers, block sizes and rejected files.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/tests/support/temp_folder.h"
#include "tessera/replacement/dds_file.h"

namespace tessera::gfx::dds {
namespace {
// Reads a little-endian word on any host: 44 44 53 20 in hex becomes 0x20534444. Each byte is
// widened before it is shifted, so the top one cannot overflow a signed int.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
         uint32_t{bytes[offset + 3]} << 24;
}

// The inverse of Word, lowest byte first. The buffer must already reach offset + 4.
void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The array reference accepts exactly four characters and the terminator. Going through uint8_t
// keeps a character above 0x7F from spreading its sign over the other bytes.
constexpr uint32_t Code(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// The defaults describe a valid uncompressed 4x4 RGBA8 file with one level, 64 bytes of texels. A
// test changes one field at a time, so a refusal can be traced to that field.
struct Header {
  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t pixelFlags = 0x41;
  uint32_t fourCC = 0;
  uint32_t bitCount = 32;
  uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  uint32_t mipCount = 1;
  uint32_t caps2 = 0;
  // The extended header when set: format, dimension, array size.
  bool dx10 = false;
  uint32_t dxgiFormat = 0;
  uint32_t dimension = 3;
  uint32_t arraySize = 1;
};

// The file laid out by field offsets, followed by `texelBytes` bytes of 0x5A.
std::vector<uint8_t> File(const Header& h, size_t texelBytes) {
  // Four bytes of magic and a header of 124 make 128; the extended header adds 20.
  const size_t offset = h.dx10 ? 148 : 128;
  std::vector<uint8_t> bytes(offset + texelBytes, 0x5A);
  // Only the header is zeroed. Its last bytes stay zero in a plain file, so a reader that starts
  // the texels too early finds 0 and not 0x5A.
  std::fill(bytes.begin(), bytes.begin() + offset, 0);
  PutWord(bytes, 0, 0x20534444);
  PutWord(bytes, 4, 124);
  PutWord(bytes, 12, h.height);
  PutWord(bytes, 16, h.width);
  PutWord(bytes, 28, h.mipCount);
  PutWord(bytes, 76, 32);
  // An extended file is announced by its four-character code, so this flag and the DX10 code
  // replace whatever the caller set.
  PutWord(bytes, 80, h.dx10 ? 0x4 : h.pixelFlags);
  PutWord(bytes, 84, h.dx10 ? Code("DX10") : h.fourCC);
  PutWord(bytes, 88, h.bitCount);
  for (int i = 0; i < 4; ++i) PutWord(bytes, 92 + 4 * i, h.masks[i]);
  PutWord(bytes, 112, h.caps2);
  // The words at 136 and 144 stay zero.
  if (h.dx10) {
    PutWord(bytes, 128, h.dxgiFormat);
    PutWord(bytes, 132, h.dimension);
    PutWord(bytes, 140, h.arraySize);
  }
  return bytes;
}

std::optional<ConvertedTexture> Parse(const std::vector<uint8_t>& bytes) {
  return parse_dds_bytes({bytes.data(), bytes.size()});
}

// The bit count and masks keep their RGBA defaults, so these files also show that the code decides
// the format once flag 0x4 is set.
Header FourCC(const char (&code)[5], uint32_t width, uint32_t height) {
  Header h;
  h.width = width;
  h.height = height;
  h.pixelFlags = 0x4;
  h.fourCC = Code(code);
  return h;
}

// Keeps dimension 3 and an array size of 1, the accepted values; the rejection test changes one of
// them at a time.
Header Dx10(uint32_t format, uint32_t width, uint32_t height) {
  Header h;
  h.width = width;
  h.height = height;
  h.dx10 = true;
  h.dxgiFormat = format;
  return h;
}

TEST(DdsFile, RgbaDumpHeaderFieldsAndSize) {
  const std::vector<uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8};
  const ByteBuffer encoded = encode_rgba8_dds(2, 1, {texels.data(), texels.size()});
  const std::vector<uint8_t> file(encoded.data, encoded.data + encoded.length);
  // A header of 128 bytes and 2 x 1 texels of 4 bytes.
  ASSERT_EQ(file.size(), 136u);
  // Offset and value of every header word; the reserved words in between are zero.
  const std::pair<size_t, uint32_t> fields[] = {
      {0, 0x20534444},  {4, 124},         {8, 0x100F},      {12, 1},          {16, 2},    {20, 8},   {24, 0},
      {28, 1},          {76, 32},         {80, 0x41},       {84, 0},          {88, 32},   {92, 0xFF}, {96, 0xFF00},
      {100, 0xFF0000},  {104, 0xFF000000}, {108, 0x1000},
  };
  for (const auto& [offset, value] : fields) EXPECT_EQ(Word(file, offset), value) << "offset " << offset;
  for (size_t offset = 32; offset < 76; offset += 4) EXPECT_EQ(Word(file, offset), 0u) << offset;
  for (size_t offset = 112; offset < 128; offset += 4) EXPECT_EQ(Word(file, offset), 0u) << offset;
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end()), texels);

  // The writer's output goes through the reader, so the two must agree as well as each match the
  // layout above.
  const auto read = Parse(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(read->width, 2u);
  EXPECT_EQ(read->height, 1u);
  EXPECT_EQ(std::vector<uint8_t>(read->data.data, read->data.data + read->data.length), texels);
}

TEST(DdsFile, WriteCreatesTheFoldersAndReadsBack) {
  test_support::TempFolder folder;
  const std::vector<uint8_t> texels(16, 0xC3);
  const auto path = folder / "a" / "b" / "t.dds";
  ASSERT_TRUE(write_rgba8_dds(path, 2, 2, {texels.data(), texels.size()}));
  const auto texture = load_dds_file(path);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width, 2u);
  EXPECT_EQ(texture->data.length, 16u);
  // The parent of this path is the file just written, so its folder cannot be created. The writer
  // has to return false and not throw.
  EXPECT_FALSE(write_rgba8_dds(path / "under-a-file.dds", 2, 2, {texels.data(), texels.size()}));
  EXPECT_FALSE(read_binary_file(folder / "missing.dds"));
  test_support::WriteFile(folder / "empty.dds", "");
  // An empty file is refused like a missing one.
  EXPECT_FALSE(read_binary_file(folder / "empty.dds"));
}

TEST(DdsFile, OneTexelNeedsItsFourBytes) {
  Header h;
  h.width = h.height = 1;
  EXPECT_FALSE(Parse(File(h, 0)));
  EXPECT_TRUE(Parse(File(h, 4)));
}

TEST(DdsFile, TheHeaderIsReadWithoutTheTexels) {
  // No texel bytes at all: the file is just the 148 bytes of both headers. Reading the header must
  // work, while a full parse of the same bytes fails.
  const std::vector<uint8_t> bytes = File(Dx10(98, 8, 4), 0);
  const std::optional<ImageHeader> header = parse_dds_header({bytes.data(), bytes.size()});
  ASSERT_TRUE(header);
  EXPECT_EQ(header->format, WGPUTextureFormat_BC7RGBAUnorm);
  EXPECT_EQ(header->width, 8u);
  EXPECT_EQ(header->height, 4u);
  EXPECT_FALSE(Parse(bytes)) << "the texels are missing";
  EXPECT_FALSE(parse_dds_header({bytes.data(), 147})) << "the extended header is cut";
}

struct LayoutCase {
  const char* name;
  Header header;
  WGPUTextureFormat format;
  size_t levelBytes;  // worked out from the block size
};

// Block formats round each side up to whole 4x4 blocks: 6x6 is 2 x 2 blocks, which is 32 bytes at
// 8 per block and 64 at 16. A 9x1 image is 3 x 1 blocks, 48 bytes at 16.
TEST(DdsFile, FormatsAndBaseLevelSizes) {
  Header bgra;
  // Red and blue swap their masks while green and alpha stay, which makes the layout BGRA.
  bgra.masks[0] = 0xFF0000;
  bgra.masks[2] = 0xFF;
  const LayoutCase cases[] = {
      {"DXT1 6x6: 2x2 blocks of 8", FourCC("DXT1", 6, 6), WGPUTextureFormat_BC1RGBAUnorm, 32},
      {"DXT5 5x5: 2x2 blocks of 16", FourCC("DXT5", 5, 5), WGPUTextureFormat_BC3RGBAUnorm, 64},
      {"ATI2 4x4: one block of 16", FourCC("ATI2", 4, 4), WGPUTextureFormat_BC5RGUnorm, 16},
      {"RGBA masks 3x2", Header{.width = 3, .height = 2}, WGPUTextureFormat_RGBA8Unorm, 24},
      {"BGRA masks 4x4", bgra, WGPUTextureFormat_BGRA8Unorm, 64},
      {"DX10 28", Dx10(28, 2, 2), WGPUTextureFormat_RGBA8Unorm, 16},
      {"DX10 71 1x1: one block", Dx10(71, 1, 1), WGPUTextureFormat_BC1RGBAUnorm, 8},
      {"DX10 77", Dx10(77, 8, 4), WGPUTextureFormat_BC3RGBAUnorm, 32},
      {"DX10 83", Dx10(83, 4, 8), WGPUTextureFormat_BC5RGUnorm, 32},
      {"DX10 87", Dx10(87, 1, 3), WGPUTextureFormat_BGRA8Unorm, 12},
      {"DX10 98 9x1: 3x1 blocks of 16", Dx10(98, 9, 1), WGPUTextureFormat_BC7RGBAUnorm, 48},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto texture = Parse(File(c.header, c.levelBytes));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->format, c.format);
    EXPECT_EQ(texture->width, c.header.width);
    EXPECT_EQ(texture->height, c.header.height);
    EXPECT_EQ(texture->mipCount, 1u);
    EXPECT_EQ(texture->data.length, c.levelBytes);
    EXPECT_EQ(texture->data.data[0], 0x5A);
    // With the success above, this fixes the needed size exactly: levelBytes is enough and one
    // byte less is not.
    EXPECT_FALSE(Parse(File(c.header, c.levelBytes - 1))) << "one byte short";
  }
}

TEST(DdsFile, OnlyTheBaseLevelIsRead) {
  Header h;
  h.mipCount = 5;
  // The sizes of a 4x4, a 2x2 and a 1x1 level. The result must hold the first 64 bytes and report
  // one level, although the header announces five.
  const auto texture = Parse(File(h, 64 + 16 + 4));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->mipCount, 1u);
  EXPECT_EQ(texture->data.length, 64u);
}

TEST(DdsFile, RejectedHeaders) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
  // 1024 bytes are more than a 4x4 image needs in these formats, so those files are not refused
  // for missing texels.
  const auto add = [&files](const char* name, const Header& h, size_t texels = 1024) {
    files.emplace_back(name, File(h, texels));
  };
  Header h;
  h.masks[3] = 0;
  add("no alpha mask", h);
  h = Header{};
  h.bitCount = 24;
  add("24-bit", h);
  h = Header{};
  h.pixelFlags = 0x1;
  add("neither four-character code nor RGB", h);
  add("unknown code", FourCC("DXT3", 4, 4));
  h = Dx10(98, 4, 4);
  h.arraySize = 2;
  add("array of two", h);
  h = Dx10(98, 4, 4);
  h.dimension = 2;
  add("1D resource", h);
  add("unknown DXGI format", Dx10(99, 4, 4));
  h = Header{};
  h.caps2 = 0x200;
  add("cube map", h);
  // Replaces the cube map bit, so the volume bit is tested alone.
  h.caps2 = 0x200000;
  add("volume", h);
  h = Header{};
  h.width = 0;
  add("zero width", h);
  h = Header{};
  h.width = h.height = 100000;
  add("oversized", h);
  h = Header{};
  h.width = 16385;
  h.height = 1;
  // All 16385 x 4 bytes are supplied, so the width is the sole reason left to refuse the file.
  add("wider than the cap", h, 16385 * 4);

  std::vector<uint8_t> bytes = File(Header{}, 64);
  // Each of the next three files is valid but for a single word: the magic, the header size or the
  // pixel format size.
  PutWord(bytes, 0, Code("DDS?"));
  files.emplace_back("magic", bytes);
  bytes = File(Header{}, 64);
  PutWord(bytes, 4, 123);
  files.emplace_back("header size", bytes);
  bytes = File(Header{}, 64);
  PutWord(bytes, 76, 31);
  files.emplace_back("pixel format size", bytes);
  bytes = File(Dx10(28, 1, 1), 0);
  // 140 bytes pass the 128 of the plain header but end inside the extended one, which runs to 148.
  bytes.resize(140);
  files.emplace_back("DX10 header cut short", bytes);
  files.emplace_back("shorter than a header", std::vector<uint8_t>(127, 0));

  for (const auto& [name, file] : files) EXPECT_FALSE(Parse(file)) << name;
}

TEST(DdsFile, ResolveDx10FormatTable) {
  EXPECT_EQ(resolve_dx10_format(28), WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(resolve_dx10_format(71), WGPUTextureFormat_BC1RGBAUnorm);
  EXPECT_EQ(resolve_dx10_format(77), WGPUTextureFormat_BC3RGBAUnorm);
  EXPECT_EQ(resolve_dx10_format(83), WGPUTextureFormat_BC5RGUnorm);
  EXPECT_EQ(resolve_dx10_format(87), WGPUTextureFormat_BGRA8Unorm);
  EXPECT_EQ(resolve_dx10_format(98), WGPUTextureFormat_BC7RGBAUnorm);
  // Most of these numbers sit right beside an accepted one, so a range check in place of exact
  // values would fail here.
  for (const uint32_t other : {0u, 29u, 70u, 72u, 88u, 99u}) EXPECT_FALSE(resolve_dx10_format(other)) << other;
}
}  // namespace
}  // namespace tessera::gfx::dds
