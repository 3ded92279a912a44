// The GPU copy conversions an EFB resolve hands its copy to.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>

#include "tessera/staging.h"
#include "tessera/texture.h"

namespace tessera::gfx::tex_copy_conv {
struct ConvRequest {
  uint32_t format;  // GXTexFmt of the copy
  WGPUTextureView source;
  Range uniform;
  std::shared_ptr<TextureRef> target;
  bool linear;
  bool opaqueAlpha;
};

// Whether the copy format needs a conversion pass rather than a copy or blit.
bool needs_conversion(uint32_t format);
void run(WGPUCommandEncoder encoder, const ConvRequest& request);
void blit(WGPUCommandEncoder encoder, const ConvRequest& request);
}  // namespace tessera::gfx::tex_copy_conv
