// Palette conversions a render pass runs before it is encoded: index textures drawn through their palettes.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>

#include "tessera/frame/copy_requests.h"

namespace tessera::gfx::tex_palette_conv {
// Builds the three variants' pipelines and the sampler; a repeated call replaces them.
void initialize();
void shutdown();
// Encodes one conversion pass; fatal for a variant above 2.
void run(WGPUCommandEncoder encoder, const ConvRequest& request);
}  // namespace tessera::gfx::tex_palette_conv
