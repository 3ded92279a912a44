// DirectDraw Surface files: the base level of a replacement texture, and uncompressed RGBA8 dumps.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "tessera/core/array_ref.h"
#include "tessera/core/byte_buffer.h"
#include "tessera/decoding/texture_conversion.h"
#include "tessera/replacement/image_header.h"

namespace tessera::gfx::dds {
inline constexpr uint32_t kMagic = 0x20534444;  // "DDS "
inline constexpr uint32_t kHeaderBytes = 128;    // magic and header
inline constexpr uint32_t kDx10HeaderBytes = 148;
// Largest side and largest file taken from disk; checked before anything is allocated.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxFileBytes = uint64_t{2} << 30;

struct DDSPixelFormat {
  uint32_t size;
  uint32_t flags;
  uint32_t fourCC;
  uint32_t rgbBitCount;
  uint32_t rMask;
  uint32_t gMask;
  uint32_t bMask;
  uint32_t aMask;
};

// The 124 bytes after the magic.
struct DDSHeader {
  uint32_t size;
  uint32_t flags;
  uint32_t height;
  uint32_t width;
  uint32_t pitchOrLinearSize;
  uint32_t depth;
  uint32_t mipMapCount;
  uint32_t reserved1[11];
  DDSPixelFormat pixelFormat;
  uint32_t caps;
  uint32_t caps2;
  uint32_t caps3;
  uint32_t caps4;
  uint32_t reserved2;
};
static_assert(sizeof(DDSHeader) == 124);

struct DDSLayout {
  WGPUTextureFormat format;
  uint32_t dataOffset;
};

// Header and pixel-format sizes, a non-zero size within kMaxImageSide, neither cube map nor volume.
bool validate_dds_header(const DDSHeader& header);
// A DXGI format number of the extended header.
std::optional<WGPUTextureFormat> resolve_dx10_format(uint32_t dxgiFormat);
// The GPU format and where the texels start; none for a format outside the table.
std::optional<DDSLayout> resolve_dds_layout(ArrayRef<uint8_t> bytes, const DDSHeader& header);
// The header of a file that starts with `bytes` (its first kDx10HeaderBytes are enough); none for a damaged or
// unsupported header. The file may still be too short for its texels.
std::optional<ImageHeader> parse_dds_header(ArrayRef<uint8_t> bytes);
// A copy of the base level; none for a damaged or unsupported file.
std::optional<ConvertedTexture> parse_dds_bytes(ArrayRef<uint8_t> bytes);
std::optional<ConvertedTexture> load_dds_file(const std::filesystem::path& path);
// The header alone, from the first bytes of the file.
std::optional<ImageHeader> read_dds_header(const std::filesystem::path& path);

// The whole file; none when it cannot be read, is empty or is larger than kMaxFileBytes.
std::optional<ByteBuffer> read_binary_file(const std::filesystem::path& path);
// Creates the parent folders, then writes a new file that takes the name's place whole; what is at the name is
// never opened, and one that is neither a regular file nor a link (a folder, a FIFO) is left and the write fails.
bool write_binary_file(const std::filesystem::path& path, ArrayRef<uint8_t> bytes);
bool ensure_directory(const std::filesystem::path& path);

// The 128-byte header of an uncompressed RGBA8 texture followed by `rgba` unchanged.
ByteBuffer encode_rgba8_dds(uint32_t width, uint32_t height, ArrayRef<uint8_t> rgba);
bool write_rgba8_dds(const std::filesystem::path& path, uint32_t width, uint32_t height, ArrayRef<uint8_t> rgba);
}  // namespace tessera::gfx::dds
