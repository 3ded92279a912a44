// Replacement textures from files: format checks, side-file levels, one upload.
#include "tessera/replacement/replacement_loader.h"

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "tessera/core/logging.h"
#include "tessera/decoding/gx_texture_layout.h"
#include "tessera/gpu/gpu.h"
#include "tessera/replacement/bc_decode.h"
#include "tessera/replacement/dds_file.h"
#include "tessera/replacement/png_file.h"

namespace tessera::gfx::texture_replacement {
namespace fs = std::filesystem;
namespace {
constexpr Module Log{"tessera::gfx::texture_replacement"};

bool IsBlockCompressed(WGPUTextureFormat format) {
  return format == WGPUTextureFormat_BC1RGBAUnorm || format == WGPUTextureFormat_BC3RGBAUnorm ||
         format == WGPUTextureFormat_BC5RGUnorm || format == WGPUTextureFormat_BC7RGBAUnorm;
}

// A block-compressed texture's base level must be whole blocks; its smaller levels need not be.
bool IsWholeBlocks(const ImageHeader& header) { return header.width % 4 == 0 && header.height % 4 == 0; }

// Block-compressed data is decoded when the device has no BC support or `decode` asks for it (a base level that is
// not whole blocks, and the side levels of such a base).
bool NeedsDecoding(WGPUTextureFormat format, bool decode) {
  return IsBlockCompressed(format) && (!webgpu::g_bcTexturesSupported || decode);
}

// The format the device is given for a file of `format`.
WGPUTextureFormat UploadedFormat(WGPUTextureFormat format, bool decode) {
  return NeedsDecoding(format, decode) ? WGPUTextureFormat_RGBA8Unorm : format;
}

// The texture as the device takes it.
std::optional<ConvertedTexture> Uploadable(ConvertedTexture texture, bool decode) {
  if (!NeedsDecoding(texture.format, decode)) return texture;
  return decode_bc_to_rgba8(texture);
}

// The largest level one write may carry: the device's buffer limit, which the upload's staging copy must fit.
uint64_t MaxUploadBytes() {
  WGPULimits limits = WGPU_LIMITS_INIT;
  if (webgpu::g_device == nullptr || wgpuDeviceGetLimits(webgpu::g_device, &limits) != WGPUStatus_Success) {
    return UINT64_MAX;
  }
  return limits.maxBufferSize;
}

bool IsPng(const fs::path& path) { return equals_ignoring_case(path.extension().string(), ".png"); }

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Side-file levels 1, 2, ... while they exist and match the base; the first that does not ends the chain. A level
// is decoded only once its header has the base's format and the level's size.
std::vector<ConvertedTexture> LoadSideLevels(const ConvertedTexture& base, const fs::path& path, bool decode) {
  std::vector<ConvertedTexture> levels;
  const uint32_t limit = mip_level_limit(base.width, base.height);
  for (uint32_t level = 1; level < limit; ++level) {
    const fs::path sideFile = mip_side_file_path(path, level);
    if (!IsRegularFile(sideFile)) break;
    const std::optional<ImageHeader> header = read_texture_header(sideFile);
    if (!header) {
      Log.warn("texture_replacement: could not load mip {}", sideFile.string());
      break;
    }
    const uint32_t width = mip_extent(base.width, level);
    const uint32_t height = mip_extent(base.height, level);
    if (UploadedFormat(header->format, decode) != base.format || header->width != width ||
        header->height != height) {
      Log.warn("texture_replacement: expected {}x{} for mip {}, got {}x{}", width, height, sideFile.string(),
               header->width, header->height);
      break;
    }
    std::optional<ConvertedTexture> mip = load_texture_file(sideFile);
    if (mip) mip = Uploadable(std::move(*mip), decode);
    // The file changed since its header was read.
    if (!mip || mip->format != base.format || mip->width != width || mip->height != height) {
      Log.warn("texture_replacement: could not load mip {}", sideFile.string());
      break;
    }
    levels.push_back(std::move(*mip));
  }
  return levels;
}

// Whether the device can take a base level of this header; a warning says why not. Checked before the file is
// decoded, which for a large picture takes far more memory and time than the refusal.
bool FitsDevice(const fs::path& path, const ImageHeader& header, bool decode) {
  const uint32_t maxSide = webgpu::g_graphicsConfig.maxTextureSize;
  if (maxSide != 0 && (header.width > maxSide || header.height > maxSide)) {
    Log.warn("texture_replacement: failed to load texture {}: {}x{} is larger than the device's {}", path.string(),
             header.width, header.height, maxSide);
    return false;
  }
  const uint64_t baseBytes = calc_texture_size(UploadedFormat(header.format, decode), header.width, header.height, 1);
  if (const uint64_t maxBytes = MaxUploadBytes(); baseBytes > maxBytes) {
    Log.warn("texture_replacement: failed to load texture {}: {}x{} takes {} bytes, more than the device's {}",
             path.string(), header.width, header.height, baseBytes, maxBytes);
    return false;
  }
  return true;
}

// The levels one after the other; empty when a level does not fit the texture's size.
ByteBuffer AssembleLevels(ConvertedTexture& base, const std::vector<ConvertedTexture>& levels) {
  if (levels.empty()) return std::move(base.data);
  const uint64_t total = calc_texture_size(base.format, base.width, base.height, 1 + levels.size());
  ByteBuffer bytes;
  bytes.append_zeros(total);
  uint64_t offset = 0;
  const auto copy = [&](const ByteBuffer& level) {
    if (level.length > total - offset) return false;
    std::memcpy(bytes.data + offset, level.data, level.length);
    offset += level.length;
    return true;
  };
  if (!copy(base.data)) return {};
  for (const ConvertedTexture& level : levels) {
    if (!copy(level.data)) return {};
  }
  if (offset != total) return {};
  return bytes;
}
}  // namespace

std::optional<ConvertedTexture> load_texture_file(const fs::path& path) {
  if (IsPng(path)) return png::load_png_file(path);
  return dds::load_dds_file(path);
}

std::optional<ImageHeader> read_texture_header(const fs::path& path) {
  if (IsPng(path)) return png::read_png_header(path);
  return dds::read_dds_header(path);
}

std::shared_ptr<TextureRef> load_replacement(const RuntimeTextureKey& key, const fs::path& path) {
  const std::optional<ImageHeader> header = read_texture_header(path);
  if (!header) {
    Log.warn("texture_replacement: failed to load texture {}", path.string());
    return nullptr;
  }
  const bool decode = IsBlockCompressed(header->format) && !IsWholeBlocks(*header);
  if (!FitsDevice(path, *header, decode)) return nullptr;
  std::optional<ConvertedTexture> base = load_texture_file(path);
  // The file changed since its header was read.
  if (base && (base->format != header->format || base->width != header->width || base->height != header->height)) {
    base.reset();
  }
  if (!base) {
    Log.warn("texture_replacement: failed to load texture {}", path.string());
    return nullptr;
  }
  base = Uploadable(std::move(*base), decode);
  if (!base) {
    Log.warn("texture_replacement: failed to load texture {} due to unsupported format: {}{}", path.string(),
             static_cast<uint32_t>(header->format), decode ? " (its size is not a multiple of 4)" : "");
    return nullptr;
  }
  const std::vector<ConvertedTexture> levels = LoadSideLevels(*base, path, decode);
  const ByteBuffer bytes = AssembleLevels(*base, levels);
  if (bytes.length == 0) return nullptr;

  const auto mipCount = static_cast<uint32_t>(1 + levels.size());
  const std::string name = format_replacement_filename(key);
  const std::string label = fmt::format("TextureReplacement {}", name);
  std::shared_ptr<TextureRef> ref =
      new_texture_ref(base->width, base->height, mipCount, kGpuFormatData, base->format,
                      WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding, false, label);
  ref->isReplacement = true;
  write_texture(*ref, {bytes.data, bytes.length});
  return ref;
}
}  // namespace tessera::gfx::texture_replacement
