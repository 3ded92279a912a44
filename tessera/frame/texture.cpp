// Creation of the GX side's GPU textures and the per-mip upload of their data.
#include "tessera/frame/texture.h"

#include <algorithm>
#include <bit>
#include <string>

#include "tessera/core/logging.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/texture_conversion.h"
#include "tessera/decoding/tlut_conversion.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx {
namespace {
// GPU textures are created here with the usage flags their role needs, and GX data is converted
// and uploaded one mip level at a time. The creation functions choose format, usage and mip count
// and then share new_texture_ref, which makes the texture and its views. Static creation and
// write_texture share one upload path. That path and the size queries take their level sizes from
// LevelGeometry, so byte counts and uploads agree. Each TextureRef owns its GPU handles and
// releases them when the last shared pointer goes.
constexpr Module Log{"tessera::gfx"};

struct FormatRow {
  WGPUTextureFormat format;
  FormatInfo info;
};
// Each entry gives block width, block height and bytes per block, then a flag set for the BC
// formats. Uncompressed formats count as 1x1 blocks, so one formula serves both kinds.
constexpr FormatRow kFormats[] = {
    {WGPUTextureFormat_R8Unorm, {1, 1, 1, false}},      {WGPUTextureFormat_R16Sint, {1, 1, 2, false}},
    {WGPUTextureFormat_RG8Unorm, {1, 1, 2, false}},     {WGPUTextureFormat_R32Float, {1, 1, 4, false}},
    {WGPUTextureFormat_RGBA8Unorm, {1, 1, 4, false}},   {WGPUTextureFormat_BGRA8Unorm, {1, 1, 4, false}},
    {WGPUTextureFormat_BC1RGBAUnorm, {4, 4, 8, true}},  {WGPUTextureFormat_BC3RGBAUnorm, {4, 4, 16, true}},
    {WGPUTextureFormat_BC5RGUnorm, {4, 4, 16, true}},   {WGPUTextureFormat_BC7RGBAUnorm, {4, 4, 16, true}},
};

struct MipLevel {
  uint32_t width;  // rounded up to whole blocks
  uint32_t height;
  uint32_t bytesPerRow;
  uint32_t blockRows;
  uint64_t byteCount;
};

// Partial blocks count as whole ones, and a side never falls below one texel. A 10x10 BC1 texture
// has 3x3 blocks at level 0, giving a 12x12 extent, 24 bytes per row and 72 bytes in all; level 2
// is 2x2 texels but still takes one 4x4 block of 8 bytes.
MipLevel LevelGeometry(const FormatInfo& info, uint32_t width, uint32_t height, uint32_t level) {
  const uint32_t w = std::max(width >> level, 1u);
  const uint32_t h = std::max(height >> level, 1u);
  const uint32_t blocksAcross = (w + info.blockWidth - 1) / info.blockWidth;
  const uint32_t blocksDown = (h + info.blockHeight - 1) / info.blockHeight;
  const uint32_t bytesPerRow = blocksAcross * info.blockSize;
  return MipLevel{blocksAcross * info.blockWidth, blocksDown * info.blockHeight, bytesPerRow, blocksDown,
                  uint64_t{bytesPerRow} * blocksDown};
}

uint64_t LevelsBytes(const FormatInfo& info, uint32_t width, uint32_t height, uint32_t mipCount) {
  uint64_t total = 0;
  for (uint32_t level = 0; level < mipCount; ++level) total += LevelGeometry(info, width, height, level).byteCount;
  return total;
}

WGPUTextureView CreateView(WGPUTexture texture, WGPUTextureFormat format, uint32_t mipCount,
                           std::string_view label) {
  // Held in a local because the descriptor only points at the text, which must live until the view
  // is created.
  const std::string viewLabel = fmt::format("{} view", label);
  WGPUTextureViewDescriptor descriptor = WGPU_TEXTURE_VIEW_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(viewLabel);
  descriptor.format = format;
  descriptor.dimension = WGPUTextureViewDimension_2D;
  descriptor.mipLevelCount = mipCount;
  descriptor.aspect = WGPUTextureAspect_All;
  return wgpuTextureCreateView(texture, &descriptor);
}

}  // namespace

std::shared_ptr<TextureRef> new_texture_ref(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t gxFormat,
                                            WGPUTextureFormat format, WGPUTextureUsage usage, bool attachment,
                                            std::string_view label) {
  WGPUTextureDescriptor descriptor = WGPU_TEXTURE_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = WGPUExtent3D{width, height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = mipCount;
  descriptor.sampleCount = 1;
  auto ref = std::make_shared<TextureRef>();
  ref->texture = wgpuDeviceCreateTexture(webgpu::g_device, &descriptor);
  ref->sampledView = CreateView(ref->texture, format, mipCount, label);
  if (attachment) {
    // Both members hold the same view, and the destructor releases each of them, so the second one
    // needs its own reference. Without it the view would be released twice.
    wgpuTextureViewAddRef(ref->sampledView);
    ref->attachmentView = ref->sampledView;
  }
  ref->size = descriptor.size;
  ref->format = format;
  ref->mipCount = mipCount;
  ref->gxFormat = gxFormat;
  return ref;
}

namespace {
// Converts the data unless it is already in the GPU format, then uploads level by level.
// `context` opens the warnings ("write_texture", "new_static_texture_2d[label]").
void ConvertAndUpload(TextureRef& ref, ArrayRef<uint8_t> data, bool isTlut, const std::string& context) {
  // Declared outside the branch because `data` may be pointed at its storage, which has to last
  // through the upload loop.
  ConvertedTexture converted;
  if (ref.gxFormat != kGpuFormatData) {
    converted = isTlut ? convert_tlut(ref.gxFormat, ref.size.width, data)
                       : convert_texture(ref.gxFormat, ref.size.width, ref.size.height, ref.mipCount, data);
  }
  // An empty result keeps the caller's bytes as the upload source and leaves hasArbitraryMips as
  // it was.
  if (converted.data.length != 0) {
    data = ArrayRef<uint8_t>{converted.data.data, converted.data.length};
    ref.hasArbitraryMips = converted.hasArbitraryMips;
  }
  const bool knownLength = data.size != kUnknownLength;
  // Unconverted GX data is smaller than the GPU levels it would fill, so without a length nothing bounds the reads.
  if (!knownLength && converted.data.length == 0 && ref.gxFormat != kGpuFormatData &&
      ref.gxFormat != GX_TF_RGBA8_PC) {
    Log.warn("{}: not uploading unconverted GX format {} data of unknown length", context, ref.gxFormat);
    return;
  }
  const FormatInfo info = format_info(ref.format);
  uint64_t offset = 0;
  for (uint32_t level = 0; level < ref.mipCount; ++level) {
    const MipLevel mip = LevelGeometry(info, ref.size.width, ref.size.height, level);
    // Levels already written stay in place when the data runs out. A 4x4 RGBA8 texture with three
    // mips needs 64 + 16 + 4 bytes; given 70, it gets level 0 and stops at mip 1, which would end
    // at byte 80.
    if (knownLength && offset + mip.byteCount > data.size) {
      Log.warn("{}: stopping at mip {}: expected at least {} bytes, got {}", context, level, offset + mip.byteCount,
               data.size);
      return;
    }
    WGPUTexelCopyTextureInfo destination = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    destination.texture = ref.texture;
    destination.mipLevel = level;
    destination.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout = WGPU_TEXEL_COPY_BUFFER_LAYOUT_INIT;
    layout.bytesPerRow = mip.bytesPerRow;
    layout.rowsPerImage = mip.blockRows;
    // Uses the block-rounded size, since WebGPU requires copies into compressed textures to cover
    // whole blocks: a 2x2 BC mip is written as 4x4.
    const WGPUExtent3D extent{mip.width, mip.height, 1};
    // The queue takes its copy of the bytes before returning, so the converted data may be freed
    // afterwards. Rows are tightly packed, as queue writes do not need the 256-byte row alignment
    // of buffer copies.
    wgpuQueueWriteTexture(webgpu::g_queue, &destination, data.data + offset, mip.byteCount, &layout, &extent);
    offset += mip.byteCount;
  }
  if (knownLength && data.size > offset) {
    Log.warn("{}: texture used {} bytes, but given {} bytes", context, offset, data.size);
  }
}
}  // namespace

TextureRef::~TextureRef() {
  if (attachmentView != nullptr) wgpuTextureViewRelease(attachmentView);
  if (sampledView != nullptr) wgpuTextureViewRelease(sampledView);
  if (texture != nullptr) wgpuTextureRelease(texture);
}

// A format without a row in kFormats ends in the fatal log, so a new upload format needs a row
// first.
FormatInfo format_info(WGPUTextureFormat format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return row.info;
  }
  Log.fatal("unimplemented texture format {}", webgpu::texture_format_name(format));
}

uint64_t calc_texture_size(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t mipCount) {
  return LevelsBytes(format_info(format), width, height, mipCount);
}

uint64_t texture_bytes(const TextureRef& texture) {
  // Searches the table itself instead of calling format_info, so an unlisted format, such as a
  // surface format, is estimated at 4 bytes per texel rather than being fatal.
  const auto row = std::find_if(std::begin(kFormats), std::end(kFormats),
                                [&](const FormatRow& r) { return r.format == texture.format; });
  const FormatInfo info = row != std::end(kFormats) ? row->info : FormatInfo{1, 1, 4, false};
  return LevelsBytes(info, texture.size.width, texture.size.height, texture.mipCount);
}

uint32_t clamp_mip_count(uint32_t width, uint32_t height, uint32_t mipCount, std::string_view label) {
  // A full chain has one level per bit of the longer side. For 640x480 that is 10, so a request
  // for 12 becomes 10 and a request for 0 becomes 1. The 1u keeps the limit at one for a 0x0 size.
  const uint32_t largest = std::bit_width(std::max({width, height, 1u}));
  const uint32_t result = mipCount == 0 ? 1 : std::min(mipCount, largest);
  if (result != mipCount) {
    Log.warn("{}: clamping mip count {} to {} for {}x{} texture", label, mipCount, result, width, height);
  }
  return result;
}

// Palette indices are stored as integers, so that they can be looked up exactly; other GX formats
// use the four-channel colour format.
WGPUTextureFormat gpu_format_for_gx(uint32_t gxFormat) {
  return is_palette_index_format(gxFormat) ? WGPUTextureFormat_R16Sint : WGPUTextureFormat_RGBA8Unorm;
}

// The contents are left for write_texture, which CopyDst permits. The mip count is clamped before
// creation because WebGPU rejects a chain longer than the size allows.
std::shared_ptr<TextureRef> new_dynamic_texture_2d(uint32_t width, uint32_t height, uint32_t mipCount,
                                                   uint32_t gxFormat, std::string_view label) {
  return new_texture_ref(width, height, clamp_mip_count(width, height, mipCount, label), gxFormat,
                       gpu_format_for_gx(gxFormat), WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst,
                       false, label);
}

// `isTlut` selects the palette converter, which is given the width as its entry count and no
// height. It has no effect on data already in the GPU format.
std::shared_ptr<TextureRef> new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mipCount,
                                                  uint32_t gxFormat, ArrayRef<uint8_t> data, bool isTlut,
                                                  std::string_view label) {
  std::shared_ptr<TextureRef> ref = new_dynamic_texture_2d(width, height, mipCount, gxFormat, label);
  ConvertAndUpload(*ref, data, isTlut, fmt::format("new_static_texture_2d[{}]", label));
  return ref;
}

// The pixel format follows the configured surface, not `gxFormat`, which is only recorded in the
// reference. There is one mip level because a render attachment view must cover exactly one.
std::shared_ptr<TextureRef> new_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat,
                                               std::string_view label) {
  return new_texture_ref(width, height, 1, gxFormat, webgpu::g_graphicsConfig.surfaceConfig.format,
                       WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                           WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc,
                       true, label);
}

// Unlike a render texture, its format follows `gxFormat`. It has no CopyDst usage, so it is filled
// by drawing and cannot be a target of write_texture.
std::shared_ptr<TextureRef> new_conv_texture(uint32_t width, uint32_t height, uint32_t gxFormat,
                                             std::string_view label) {
  return new_texture_ref(
      width, height, 1, gxFormat, gpu_format_for_gx(gxFormat),
      WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc, true, label);
}

// Rewrites from level 0 and treats the data as texels, never as a palette, so palette data in a GX
// format has to go through new_static_texture_2d.
void write_texture(TextureRef& ref, ArrayRef<uint8_t> data) { ConvertAndUpload(ref, data, false, "write_texture"); }
}  // namespace tessera::gfx
