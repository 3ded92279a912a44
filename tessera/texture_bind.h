// The texture and texture-object record bound to one texture map for the current draw.
#pragma once

#include <memory>

#include "tessera/gx_objects.h"
#include "tessera/texture.h"

namespace tessera::gfx {
struct TextureBind {
  std::shared_ptr<TextureRef> texture;  // empty when nothing can be bound
  GXTexObj_ texObj{};
};
}  // namespace tessera::gfx
