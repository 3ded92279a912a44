// Palette conversions a render pass runs before it is encoded: index textures drawn through their palettes.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>

#include "tessera/texture.h"

namespace tessera::gfx::tex_palette_conv {
struct ConvRequest {
  uint8_t variant;  // 0 integer indices, 1 index = red x 255, 2 index = red x 15
  std::shared_ptr<TextureRef> source;
  std::shared_ptr<TextureRef> destination;
  std::shared_ptr<TextureRef> palette;
};

void run(WGPUCommandEncoder encoder, const ConvRequest& request);
}  // namespace tessera::gfx::tex_palette_conv
