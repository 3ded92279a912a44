// The sampler of a texture map from its object's filter, LOD and wrap modes.
#include "tessera/frame/texture_bind.h"

#include <algorithm>

#include "tessera/core/logging.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx {
namespace {
constexpr Module Log{"tessera::gx"};

struct MinFilter {
  WGPUFilterMode filter;
  WGPUMipmapFilterMode mip;
  bool usesMips;
};

// Modes 1, 2, 5 and 6 read mip levels. Modes 0, 3 and 7 share the default, nearest without mips.
// Wherever usesMips is false the mip filter is Undefined, and get_descriptor then pins the LOD
// range to the base level.
MinFilter min_filter(uint32_t mode) {
  switch (mode) {
    case 1: return {WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest, true};
    case 2: return {WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Linear, true};
    case 4: return {WGPUFilterMode_Linear, WGPUMipmapFilterMode_Undefined, false};
    case 5: return {WGPUFilterMode_Linear, WGPUMipmapFilterMode_Nearest, true};
    case 6: return {WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear, true};
    default: return {WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Undefined, false};
  }
}

WGPUAddressMode address_mode(uint32_t wrap) {
  switch (wrap) {
    case 0: return WGPUAddressMode_ClampToEdge;
    case 1: return WGPUAddressMode_Repeat;
    case 2: return WGPUAddressMode_MirrorRepeat;
    // The callers pass two bits, so only the value 3 gets here.
    default: Log.fatal("invalid wrap mode {}", wrap);
  }
}

uint16_t max_anisotropy(uint32_t field) {
  const uint16_t limit = webgpu::g_graphicsConfig.maxAnisotropy;
  // A limit of 16 gives 8. A limit of 1 gives 0, which get_descriptor turns into 1.
  if (field == 1) return static_cast<uint16_t>(limit / 2);
  if (field == 2) return limit;
  return 1;
}
}  // namespace

WGPUSamplerDescriptor TextureBind::get_descriptor() const {
  const uint32_t mode0 = texObj.mode0;
  const uint32_t mode1 = texObj.mode1;
  WGPUSamplerDescriptor descriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("Generated Filtering Sampler");
  const MinFilter min = min_filter((mode0 >> 5) & 7);
  descriptor.minFilter = min.filter;
  descriptor.mipmapFilter = min.mip;
  // Both LOD bounds are bytes in sixteenths of a level: a mode1 of 0x2008 gives a minimum of 0.5
  // and a maximum of 2.0.
  descriptor.lodMinClamp = static_cast<float>(mode1 & 0xFF) / 16.0f;
  descriptor.lodMaxClamp = static_cast<float>((mode1 >> 8) & 0xFF) / 16.0f;
  if (texture != nullptr && texture->isReplacement) {
    descriptor.minFilter = WGPUFilterMode_Linear;
    descriptor.mipmapFilter = WGPUMipmapFilterMode_Linear;
    descriptor.lodMinClamp = 0;
    // A replacement's whole chain is used whatever the guest's LOD range: 5 levels give a maximum
    // of 4. The subtraction is signed 64-bit so that a count of 0 yields 0 instead of wrapping.
    descriptor.lodMaxClamp = static_cast<float>(std::max<int64_t>(int64_t{texture->mipCount} - 1, 0));
  } else if (texture != nullptr && texture->hasArbitraryMips && min.usesMips) {
    // Levels are blended even for modes 1 and 5, which ask for the nearest one; the guest's LOD
    // range stays.
    descriptor.mipmapFilter = WGPUMipmapFilterMode_Linear;
  } else if (!min.usesMips) {
    descriptor.mipmapFilter = WGPUMipmapFilterMode_Undefined;
    descriptor.lodMinClamp = 0;
    descriptor.lodMaxClamp = 0;
  }
  // A guest minimum LOD above its maximum clamps every level to the minimum (WebGPU takes only an ordered range).
  descriptor.lodMaxClamp = std::max(descriptor.lodMaxClamp, descriptor.lodMinClamp);
  descriptor.magFilter = (mode0 >> 4) & 1 ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest;
  descriptor.addressModeU = address_mode(mode0 & 3);
  descriptor.addressModeV = address_mode((mode0 >> 2) & 3);
  descriptor.addressModeW = WGPUAddressMode_Repeat;
  const uint16_t anisotropy = max_anisotropy((mode0 >> 19) & 3);
  // WebGPU accepts anisotropy above 1 only when all three filters are linear. The test reads the
  // descriptor after the overrides above, so a replacement needs just a linear magnification
  // filter from the guest.
  const bool allLinear = descriptor.minFilter == WGPUFilterMode_Linear &&
                         descriptor.mipmapFilter == WGPUMipmapFilterMode_Linear &&
                         descriptor.magFilter == WGPUFilterMode_Linear;
  descriptor.maxAnisotropy = anisotropy >= 2 && allLinear ? anisotropy : 1;
  descriptor.compare = WGPUCompareFunction_Undefined;
  return descriptor;
}
}  // namespace tessera::gfx
