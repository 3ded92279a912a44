// Reading DDS replacement textures and writing RGBA8 DDS dumps.
#include "tessera/replacement/dds_file.h"

#include <cstring>
#include <fstream>
#include <system_error>

#include "tessera/frame/texture.h"
#include "tessera/platform/atomic_file.h"

namespace tessera::gfx::dds {
namespace {
// Turns DDS bytes into a base-level texture, or into its format and size alone, and builds RGBA8
// DDS files from raw texels. The header-only and the full read both pass through ParseHeader,
// which checks magic and header and then lets resolve_dds_layout pick the GPU format and the
// offset of the texels. Failures come back as an empty optional or false, with nothing logged. No
// state is kept between calls.
constexpr uint32_t FourCC(const char (&code)[5]) {
  // The first character lands in the lowest byte, as in the file: "DXT1" gives 0x31545844. The
  // uint8_t casts keep a negative char from spreading sign bits over the other bytes.
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
         uint32_t(uint8_t(code[3])) << 24;
}

constexpr uint32_t kPixelFormatFourCC = 0x4;
constexpr uint32_t kPixelFormatRGB = 0x40;
constexpr uint32_t kPixelFormatAlphaPixels = 0x1;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kDimensionTexture2D = 3;

// memcpy because the pointer need not be aligned. The bytes are taken in host order, so the result
// matches the file on a little-endian host.
uint32_t LoadLe32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

std::optional<WGPUTextureFormat> ResolveFourCC(uint32_t code) {
  if (code == FourCC("DXT1")) return WGPUTextureFormat_BC1RGBAUnorm;
  if (code == FourCC("DXT5")) return WGPUTextureFormat_BC3RGBAUnorm;
  if (code == FourCC("ATI2")) return WGPUTextureFormat_BC5RGUnorm;
  return std::nullopt;
}

std::optional<WGPUTextureFormat> ResolveRgbMasks(const DDSPixelFormat& pf) {
  // Both accepted layouts share the green and alpha masks and differ only in which end of the word
  // holds red and which holds blue.
  if (pf.rgbBitCount != 32 || pf.gMask != 0x0000FF00 || pf.aMask != 0xFF000000) return std::nullopt;
  if (pf.rMask == 0x000000FF && pf.bMask == 0x00FF0000) return WGPUTextureFormat_RGBA8Unorm;
  if (pf.rMask == 0x00FF0000 && pf.bMask == 0x000000FF) return WGPUTextureFormat_BGRA8Unorm;
  return std::nullopt;
}
}  // namespace

bool validate_dds_header(const DDSHeader& header) {
  // The side limit also bounds the size arithmetic in parse_dds_bytes, so raising it means
  // checking that sum again.
  return header.size == 124 && header.pixelFormat.size == 32 && header.width != 0 && header.height != 0 &&
         header.width <= kMaxImageSide && header.height <= kMaxImageSide &&
         (header.caps2 & (kCaps2CubeMap | kCaps2Volume)) == 0;
}

std::optional<WGPUTextureFormat> resolve_dx10_format(uint32_t dxgiFormat) {
  switch (dxgiFormat) {
    case 28: return WGPUTextureFormat_RGBA8Unorm;
    case 71: return WGPUTextureFormat_BC1RGBAUnorm;
    case 77: return WGPUTextureFormat_BC3RGBAUnorm;
    case 83: return WGPUTextureFormat_BC5RGUnorm;
    case 87: return WGPUTextureFormat_BGRA8Unorm;
    case 98: return WGPUTextureFormat_BC7RGBAUnorm;
    // Numbers outside the table, the sRGB variants among them, are refused rather than mapped to a
    // near match.
    default: return std::nullopt;
  }
}

std::optional<DDSLayout> resolve_dds_layout(ArrayRef<uint8_t> bytes, const DDSHeader& header) {
  const DDSPixelFormat& pf = header.pixelFormat;
  // The FourCC flag is tested first, so a header that sets both flags has its masks ignored.
  if ((pf.flags & kPixelFormatFourCC) != 0) {
    if (pf.fourCC != FourCC("DX10")) {
      const auto format = ResolveFourCC(pf.fourCC);
      if (!format) return std::nullopt;
      return DDSLayout{*format, kHeaderBytes};
    }
    // ParseHeader has only made sure of 128 bytes; the extended header needs 20 more, and the
    // loads below would run past a shorter buffer.
    if (bytes.size < kDx10HeaderBytes) return std::nullopt;
    const uint8_t* dx10 = bytes.data + kHeaderBytes;
    // Offset 4 holds the resource dimension and offset 12 the array size: a single 2D texture is
    // taken, an array is not.
    if (LoadLe32(dx10 + 4) != kDimensionTexture2D || LoadLe32(dx10 + 12) != 1) return std::nullopt;
    const auto format = resolve_dx10_format(LoadLe32(dx10));
    if (!format) return std::nullopt;
    return DDSLayout{*format, kDx10HeaderBytes};
  }
  if ((pf.flags & kPixelFormatRGB) == 0) return std::nullopt;
  const auto format = ResolveRgbMasks(pf);
  if (!format) return std::nullopt;
  return DDSLayout{*format, kHeaderBytes};
}

namespace {
struct ParsedHeader {
  DDSHeader header;
  DDSLayout layout;
};

std::optional<ParsedHeader> ParseHeader(ArrayRef<uint8_t> bytes) {
  // The null and length tests must stay ahead of the magic, which reads four bytes.
  if (bytes.data == nullptr || bytes.size < kHeaderBytes || LoadLe32(bytes.data) != kMagic) return std::nullopt;
  ParsedHeader parsed;
  // Copied into an aligned struct instead of cast in place; the 4 skipped bytes are the magic, and
  // 4 + 124 makes kHeaderBytes.
  std::memcpy(&parsed.header, bytes.data + 4, sizeof(parsed.header));
  if (!validate_dds_header(parsed.header)) return std::nullopt;
  const auto layout = resolve_dds_layout(bytes, parsed.header);
  if (!layout) return std::nullopt;
  parsed.layout = *layout;
  return parsed;
}
}  // namespace

std::optional<ImageHeader> parse_dds_header(ArrayRef<uint8_t> bytes) {
  const std::optional<ParsedHeader> parsed = ParseHeader(bytes);
  if (!parsed) return std::nullopt;
  return ImageHeader{parsed->layout.format, parsed->header.width, parsed->header.height};
}

std::optional<ConvertedTexture> parse_dds_bytes(ArrayRef<uint8_t> bytes) {
  const std::optional<ParsedHeader> parsed = ParseHeader(bytes);
  if (!parsed) return std::nullopt;
  const DDSHeader& header = parsed->header;
  const DDSLayout& layout = parsed->layout;
  // At most 16384 x 16384 x 4 bytes, so the sum below cannot wrap.
  const uint64_t size = calc_texture_size(layout.format, header.width, header.height, 1);
  // A 4 x 4 RGBA8 image at offset 128 needs at least 192 bytes. Bytes after the base level, such
  // as smaller mips, are allowed and not copied.
  if (size == 0 || bytes.size < uint64_t{layout.dataOffset} + size) return std::nullopt;
  ConvertedTexture texture;
  texture.format = layout.format;
  texture.width = header.width;
  texture.height = header.height;
  // One level whatever mipMapCount says, since only the base level is copied.
  texture.mipCount = 1;
  texture.data.append(bytes.data + layout.dataOffset, size);
  return texture;
}

std::optional<ConvertedTexture> load_dds_file(const std::filesystem::path& path) {
  const std::optional<ByteBuffer> bytes = read_binary_file(path);
  if (!bytes) return std::nullopt;
  return parse_dds_bytes({bytes->data, bytes->length});
}

std::optional<ImageHeader> read_dds_header(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t bytes[kDx10HeaderBytes];
  file.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
  // A short read is no failure here: a 1 x 1 RGBA8 file has 132 bytes, fewer than the 148 asked
  // for, and its header still parses. A file that did not open gives 0.
  const std::streamsize got = file.gcount();
  if (got <= 0) return std::nullopt;
  return parse_dds_header({bytes, static_cast<size_t>(got)});
}

std::optional<ByteBuffer> read_binary_file(const std::filesystem::path& path) {
  // Opened at the end so that tellg gives the size; the seek back to 0 below is needed before
  // reading.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  const std::streamoff size = file.tellg();
  // Covers the -1 of a failed tellg as well as an empty file, and makes the cast to unsigned
  // valid.
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxFileBytes) return std::nullopt;
  ByteBuffer buffer;
  buffer.append_zeros(static_cast<uint64_t>(size));
  file.seekg(0);
  // Fails when fewer bytes arrive than were measured, for instance because the file shrank
  // meanwhile.
  if (!file.read(reinterpret_cast<char*>(buffer.data), size)) return std::nullopt;
  return buffer;
}

bool ensure_directory(const std::filesystem::path& path) {
  std::error_code error;
  // The return value is no use as a result, since create_directories gives false for a folder that
  // already exists; only the error code tells failure.
  std::filesystem::create_directories(path, error);
  return !error;
}

bool write_binary_file(const std::filesystem::path& path, ArrayRef<uint8_t> bytes) {
  if (path.has_parent_path() && !ensure_directory(path.parent_path())) return false;
  // A folder, a FIFO or a device at the name is left as it is and the write fails; a link there is replaced, never
  // followed.
  std::error_code error;
  // `error` is not looked at: a missing file yields a status for which exists() is false, and the
  // write goes ahead.
  const std::filesystem::file_status existing = std::filesystem::symlink_status(path, error);
  if (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing) &&
      !std::filesystem::is_symlink(existing)) {
    return false;
  }
  int code = 0;
  return platform::replace_file_contents(path, {bytes.data, static_cast<size_t>(bytes.size)}, &code);
}

// The caller supplies width x height x 4 bytes without row padding; the length of `rgba` is not
// compared with the size.
ByteBuffer encode_rgba8_dds(uint32_t width, uint32_t height, ArrayRef<uint8_t> rgba) {
  DDSHeader header{};
  header.size = 124;
  header.flags = 0x100F;
  header.height = height;
  header.width = width;
  header.pitchOrLinearSize = width * 4;
  header.mipMapCount = 1;
  // These are the masks ResolveRgbMasks maps to RGBA8Unorm, so the reader above recognises the
  // dump's format.
  header.pixelFormat = {32, kPixelFormatRGB | kPixelFormatAlphaPixels, 0, 32,
                        0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
  header.caps = 0x1000;
  ByteBuffer file;
  file.append_zeros(kHeaderBytes + rgba.size);
  std::memcpy(file.data, &kMagic, 4);
  std::memcpy(file.data + 4, &header, sizeof(header));
  // An empty array may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (rgba.size != 0) std::memcpy(file.data + kHeaderBytes, rgba.data, rgba.size);
  return file;
}

bool write_rgba8_dds(const std::filesystem::path& path, uint32_t width, uint32_t height, ArrayRef<uint8_t> rgba) {
  const ByteBuffer file = encode_rgba8_dds(width, height, rgba);
  return write_binary_file(path, {file.data, file.length});
}
}  // namespace tessera::gfx::dds
