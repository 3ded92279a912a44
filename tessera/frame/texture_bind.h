// The texture and texture-object record bound to one texture map for the current draw.
#pragma once

#include <webgpu/webgpu.h>

#include <memory>

#include "tessera/core/gx_objects.h"
#include "tessera/frame/texture.h"

namespace tessera::gfx {
struct TextureBind {
  std::shared_ptr<TextureRef> texture;  // empty when nothing can be bound
  GXTexObj_ texObj{};

  // The sampler the object's modes ask for ("Generated Filtering Sampler"); fatal for wrap mode 3.
  WGPUSamplerDescriptor get_descriptor() const;
};
}  // namespace tessera::gfx
