// Which GPU texture stands for the texture object of each sampled texture map: a copy texture at its address,
// a cached texture, a replacement, or one converted and uploaded from guest memory.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"
#include "tessera/frame/texture_bind.h"

namespace tessera::gx {
struct ShaderInfo;

// Resolves the maps the shader samples, in increasing order, into the state's bindings. Thread decoding the GX
// stream only.
void resolve_sampled_textures(const ShaderInfo& info);
const gfx::TextureBind& get_texture(GXTexMapID map);
}  // namespace tessera::gx
