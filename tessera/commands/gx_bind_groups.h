// The texture bind group of a draw, from the maps its shader samples and the textures bound to them.
#pragma once

#include <cstdint>

#include "tessera/frame/draw_records.h"
#include "tessera/shaders/shader.h"

namespace tessera::gx {
// `sampled` and `indirect` are bit sets of texture maps 0-7; (0, null) when neither has one. Remembered for the
// frame by content. Game thread only.
GXBindGroups build_texture_bind_groups(uint64_t sampled, uint64_t indirect);
// Forgets the remembered groups: frame numbers start again after a renderer restart.
void forget_texture_bind_groups();
// Renderer shutdown: the texture and copy caches, the texture layout, the bound textures and the remembered groups.
void shutdown();
// The bind group of the maps the shader samples directly and indirectly.
inline GXBindGroups build_bind_groups(const ShaderInfo& info) {
  return build_texture_bind_groups(info.sampledTextures.to_ullong(), info.indirectTextures.to_ullong());
}
}  // namespace tessera::gx
