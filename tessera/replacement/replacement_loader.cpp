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
bool IsWholeBlocks(const ConvertedTexture& texture) { return texture.width % 4 == 0 && texture.height % 4 == 0; }

// The texture as the device takes it: block-compressed data is decoded when the device has no BC support or
// `decode` asks for it (a base level that is not whole blocks, and the side levels of such a base).
std::optional<ConvertedTexture> Uploadable(ConvertedTexture texture, bool decode) {
  if (!IsBlockCompressed(texture.format) || (webgpu::g_bcTexturesSupported && !decode)) return texture;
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

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Side-file levels 1, 2, ... while they exist and match the base; the first that does not ends the chain.
std::vector<ConvertedTexture> LoadSideLevels(const ConvertedTexture& base, const fs::path& path, bool decode) {
  std::vector<ConvertedTexture> levels;
  const uint32_t limit = mip_level_limit(base.width, base.height);
  for (uint32_t level = 1; level < limit; ++level) {
    const fs::path sideFile = mip_side_file_path(path, level);
    if (!IsRegularFile(sideFile)) break;
    std::optional<ConvertedTexture> mip = load_texture_file(sideFile);
    if (mip) mip = Uploadable(std::move(*mip), decode);
    if (!mip) {
      Log.warn("texture_replacement: could not load mip {}", sideFile.string());
      break;
    }
    const uint32_t width = mip_extent(base.width, level);
    const uint32_t height = mip_extent(base.height, level);
    if (mip->format != base.format || mip->width != width || mip->height != height) {
      Log.warn("texture_replacement: expected {}x{} for mip {}, got {}x{}", width, height, sideFile.string(),
               mip->width, mip->height);
      break;
    }
    levels.push_back(std::move(*mip));
  }
  return levels;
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
  if (equals_ignoring_case(path.extension().string(), ".png")) return png::load_png_file(path);
  return dds::load_dds_file(path);
}

std::shared_ptr<TextureRef> load_replacement(const RuntimeTextureKey& key, const fs::path& path) {
  std::optional<ConvertedTexture> base = load_texture_file(path);
  if (!base) {
    Log.warn("texture_replacement: failed to load texture {}", path.string());
    return nullptr;
  }
  const WGPUTextureFormat fileFormat = base->format;
  const bool decode = IsBlockCompressed(fileFormat) && !IsWholeBlocks(*base);
  base = Uploadable(std::move(*base), decode);
  if (!base) {
    Log.warn("texture_replacement: failed to load texture {} due to unsupported format: {}{}", path.string(),
             static_cast<uint32_t>(fileFormat), decode ? " (its size is not a multiple of 4)" : "");
    return nullptr;
  }
  const uint32_t maxSide = webgpu::g_graphicsConfig.maxTextureSize;
  if (maxSide != 0 && (base->width > maxSide || base->height > maxSide)) {
    Log.warn("texture_replacement: failed to load texture {}: {}x{} is larger than the device's {}", path.string(),
             base->width, base->height, maxSide);
    return nullptr;
  }
  const uint64_t baseBytes = calc_texture_size(base->format, base->width, base->height, 1);
  if (const uint64_t maxBytes = MaxUploadBytes(); baseBytes > maxBytes) {
    Log.warn("texture_replacement: failed to load texture {}: {}x{} takes {} bytes, more than the device's {}",
             path.string(), base->width, base->height, baseBytes, maxBytes);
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
