// The one GX state instance, its defaults and its epoch counter.
#include "tessera/gx/gx_state.h"

namespace tessera::gx {
// Builds the start values of the decoded GX state and numbers its changes. The constructor fills
// texture maps and generators from the two default functions, while each epoch call hands out a
// fresh number, so two different epochs mean a change was marked in between.
uint32_t next_gx_state_epoch() {
  static uint32_t epoch = 0;
  return ++epoch;
}

GXTexObj_ default_tex_map() {
  GXTexObj_ map{};
  map.image0 = 0xFFFFFFFF;
  map.format = 0xFFFFFFFF;
  return map;
}

std::array<TexGenConfig, kTexCoordCount> default_tex_gens() {
  std::array<TexGenConfig, kTexCoordCount> gens{};
  for (uint32_t k = 0; k < kTexCoordCount; ++k) gens[k].src = 4 + k;
  return gens;
}

size_t GXState::CopyTextureKeyHash::operator()(const CopyTextureKey& key) const {
  size_t hash = std::hash<const void*>{}(key.address);
  for (const uint32_t field : {key.width, key.height, key.format}) {
    // Folding in the running hash makes field order count, so 64x32 and 32x64 usually land apart.
    hash ^= std::hash<uint32_t>{}(field) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  }
  return hash;
}

GXState::GXState() : texGens(default_tex_gens()) { texMaps.fill(default_tex_map()); }

GXState::~GXState() {
  displayCopyBindGroup = webgpu::Ref<WGPUBindGroup>{};
  displayCopyTexture.reset();
  copyTextureCache.clear();
  copyTextures.clear();
  for (gfx::TextureBind& bind : textures) bind.texture.reset();
}

GXState g_gxState;
}  // namespace tessera::gx
