// GPU textures of the GX side: the shared texture record, the format table, mip geometry, creation and upload.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "tessera/core/array_ref.h"

namespace tessera::gfx {
// GX format of data that is already in the texture's GPU format.
inline constexpr uint32_t kGpuFormatData = 4294967295u;

struct TextureRef {
  WGPUTexture texture = nullptr;
  WGPUTextureView sampledView = nullptr;
  WGPUTextureView attachmentView = nullptr;  // null for sampled-only textures
  WGPUExtent3D size{0, 1, 1};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t mipCount = 1;
  uint32_t gxFormat = kGpuFormatData;
  bool hasArbitraryMips = false;
  bool isReplacement = false;
  uint64_t lastUse = 0;  // when it was last sampled or copied to, counted by mark_texture_used

  TextureRef() = default;
  TextureRef(const TextureRef&) = delete;
  TextureRef& operator=(const TextureRef&) = delete;
  ~TextureRef();
};

struct FormatInfo {
  uint8_t blockWidth;
  uint8_t blockHeight;
  uint8_t blockSize;
  bool compressed;
};

// Fatal for a format outside the uploaded set.
FormatInfo format_info(WGPUTextureFormat format);
uint64_t calc_texture_size(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t mipCount);
// The memory the texture's levels take; formats outside the uploaded set count 4 bytes a texel.
uint64_t texture_bytes(const TextureRef& texture);
// 1 for a request of 0, else at most floor(log2(max side)) + 1; warns when it changes the request.
uint32_t clamp_mip_count(uint32_t width, uint32_t height, uint32_t mipCount, std::string_view label);
// R16Sint for the palette-index formats, whose texels are indices; RGBA8Unorm for the rest.
WGPUTextureFormat gpu_format_for_gx(uint32_t gxFormat);

// A 2D texture with a view of all its levels labelled "{label} view"; the view doubles as the attachment view
// when `attachment` is set.
std::shared_ptr<TextureRef> new_texture_ref(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t gxFormat,
                                            WGPUTextureFormat format, WGPUTextureUsage usage, bool attachment,
                                            std::string_view label);
std::shared_ptr<TextureRef> new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mipCount,
                                                  uint32_t gxFormat, ArrayRef<uint8_t> data, bool isTlut,
                                                  std::string_view label);
std::shared_ptr<TextureRef> new_dynamic_texture_2d(uint32_t width, uint32_t height, uint32_t mipCount,
                                                   uint32_t gxFormat, std::string_view label);
std::shared_ptr<TextureRef> new_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat,
                                               std::string_view label);
std::shared_ptr<TextureRef> new_conv_texture(uint32_t width, uint32_t height, uint32_t gxFormat,
                                             std::string_view label);
// Converts (never as a palette) and uploads every level into `ref`.
void write_texture(TextureRef& ref, ArrayRef<uint8_t> data);
}  // namespace tessera::gfx
