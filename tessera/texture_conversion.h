// The CPU conversions of GX texture and palette data that texture creation uploads.
#pragma once

#include <cstdint>

#include "tessera/array_ref.h"
#include "tessera/byte_buffer.h"

namespace tessera::gfx {
struct ConvertedTexture {
  uint32_t format = 0;  // WGPUTextureFormat
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipCount = 0;
  ByteBuffer data;
  bool hasArbitraryMips = false;
};

// Empty data means: upload the source bytes unchanged.
ConvertedTexture convert_texture(uint32_t gxFormat, uint32_t width, uint32_t height, uint32_t mipCount,
                                 ArrayRef<uint8_t> data);
ConvertedTexture convert_tlut(uint32_t gxFormat, uint32_t entryCount, ArrayRef<uint8_t> data);
}  // namespace tessera::gfx
