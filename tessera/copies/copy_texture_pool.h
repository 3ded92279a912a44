// The pool of GPU textures that texture copies resolve into, kept per copy key.
#pragma once

#include <cstdint>
#include <memory>

#include "tessera/frame/texture.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx {
// A pooled texture of the key and size that nobody else holds, else a new one (pooled while at most two others
// of the key are in use elsewhere).
std::shared_ptr<gfx::TextureRef> acquire_copy_texture(const GXState::CopyTextureKey& key, uint32_t width,
                                                      uint32_t height, uint32_t format);
// Null: empties the pool. Otherwise drops the entries of that destination address, keeping the order of the rest.
void prune_copy_texture_pool(const void* address);
size_t copy_texture_pool_size();
}  // namespace tessera::gx
