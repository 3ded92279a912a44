// Palette conversions a render pass runs before it is encoded: index textures drawn through their palettes.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>

#include "tessera/frame/texture.h"

namespace tessera::gfx::tex_palette_conv {
enum Variant : uint8_t { Direct = 0, FromFloat8 = 1, FromFloat4 = 2 };

struct ConvRequest {
  uint8_t variant;  // Direct: integer indices; FromFloat8: index = red x 255; FromFloat4: index = red x 15
  std::shared_ptr<TextureRef> source;
  std::shared_ptr<TextureRef> destination;  // RGBA8, as large as the source
  std::shared_ptr<TextureRef> palette;      // one row, one texel per entry
};

// Builds the three variants' pipelines and the sampler; a repeated call replaces them.
void initialize();
void shutdown();
// Encodes one conversion pass; fatal for a variant above 2.
void run(WGPUCommandEncoder encoder, const ConvRequest& request);
}  // namespace tessera::gfx::tex_palette_conv
