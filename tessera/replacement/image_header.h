// What a replacement image file's header says: its format and size, read without decoding its texels.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>

namespace tessera::gfx {
struct ImageHeader {
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;  // of the decoded base level
  uint32_t width = 0;
  uint32_t height = 0;
};
}  // namespace tessera::gfx
