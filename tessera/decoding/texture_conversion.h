// The CPU conversion of GX texture data into bytes a WebGPU texture takes as they are.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>

#include "tessera/core/array_ref.h"
#include "tessera/core/byte_buffer.h"

namespace tessera::gfx {
struct ConvertedTexture {
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipCount = 1;
  ByteBuffer data;  // the levels one after the other, rows tightly packed
  bool hasArbitraryMips = false;
};

// All levels of one GX texture: RGBA8Unorm for the colour and depth formats, R16Sint indices for C4, C8 and C14X2.
// Empty data means the caller uploads the source bytes unchanged: for the linear RGBA8 host format, and after a
// warning when the sizes are invalid or `data` is shorter than the texture or of unknown length. Reads only inside
// `data`. Fatal for an unknown format.
ConvertedTexture convert_texture(uint32_t gxFormat, uint32_t width, uint32_t height, uint32_t mipCount,
                                 ArrayRef<uint8_t> data);
}  // namespace tessera::gfx
