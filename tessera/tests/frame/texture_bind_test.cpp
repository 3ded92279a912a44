#include <gtest/gtest.h>

#include <memory>

#include "tessera/frame/texture_bind.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
namespace {
struct SamplerCase {
  uint32_t mode0, mode1;
  bool replacement, arbitraryMips;
  WGPUFilterMode min, mag;
  WGPUMipmapFilterMode mip;
  float lodMin, lodMax;
  WGPUAddressMode u, v;
  uint16_t anisotropy;
};

class SamplerDescriptorTest : public ::testing::TestWithParam<SamplerCase> {};

// Mode 0: bits 0-1 wrap S, 2-3 wrap T, 4 magnification linear, 5-7 minification, 19-20 anisotropy.
constexpr uint32_t Mode0(uint32_t wrapS, uint32_t wrapT, uint32_t mag, uint32_t min, uint32_t aniso) {
  return wrapS | wrapT << 2 | mag << 4 | min << 5 | aniso << 19;
}

TEST_P(SamplerDescriptorTest, ModesGiveTheSampler) {
  const SamplerCase& c = GetParam();
  const uint16_t savedLimit = webgpu::g_graphicsConfig.maxAnisotropy;
  webgpu::g_graphicsConfig.maxAnisotropy = 16;
  TextureBind bind;
  bind.texture = std::make_shared<TextureRef>();
  bind.texture->mipCount = 5;
  bind.texture->isReplacement = c.replacement;
  bind.texture->hasArbitraryMips = c.arbitraryMips;
  bind.texObj.mode0 = c.mode0;
  bind.texObj.mode1 = c.mode1;
  const WGPUSamplerDescriptor d = bind.get_descriptor();
  webgpu::g_graphicsConfig.maxAnisotropy = savedLimit;
  EXPECT_EQ(d.minFilter, c.min);
  EXPECT_EQ(d.magFilter, c.mag);
  EXPECT_EQ(d.mipmapFilter, c.mip);
  EXPECT_FLOAT_EQ(d.lodMinClamp, c.lodMin);
  EXPECT_FLOAT_EQ(d.lodMaxClamp, c.lodMax);
  EXPECT_EQ(d.addressModeU, c.u);
  EXPECT_EQ(d.addressModeV, c.v);
  EXPECT_EQ(d.addressModeW, WGPUAddressMode_Repeat);
  EXPECT_EQ(d.maxAnisotropy, c.anisotropy);
  EXPECT_EQ(d.compare, WGPUCompareFunction_Undefined);
}

constexpr auto L = WGPUFilterMode_Linear;
constexpr auto N = WGPUFilterMode_Nearest;
constexpr auto MipL = WGPUMipmapFilterMode_Linear;
constexpr auto MipN = WGPUMipmapFilterMode_Nearest;
constexpr auto MipNone = WGPUMipmapFilterMode_Undefined;
constexpr auto Clamp = WGPUAddressMode_ClampToEdge;
constexpr auto Repeat = WGPUAddressMode_Repeat;
constexpr auto Mirror = WGPUAddressMode_MirrorRepeat;

INSTANTIATE_TEST_SUITE_P(
    Modes, SamplerDescriptorTest,
    ::testing::Values(
        // Trilinear, LOD 4/16 to 10/16, four-times anisotropy: the whole device limit.
        SamplerCase{Mode0(1, 2, 1, 6, 2), 0x0A04, false, false, L, L, MipL, 0.25f, 0.625f, Repeat, Mirror, 16},
        // Two-times anisotropy: half the limit.
        SamplerCase{Mode0(0, 0, 1, 6, 1), 0x1000, false, false, L, L, MipL, 0, 1, Clamp, Clamp, 8},
        // Anisotropy needs magnification linear too.
        SamplerCase{Mode0(0, 0, 0, 6, 2), 0x1000, false, false, L, N, MipL, 0, 1, Clamp, Clamp, 1},
        // Linear without mips: no mip filter and LOD 0 to 0.
        SamplerCase{Mode0(1, 1, 1, 4, 2), 0x2010, false, false, L, L, MipNone, 0, 0, Repeat, Repeat, 1},
        // Selector 3 reads as 0: nearest without mips.
        SamplerCase{Mode0(0, 0, 0, 3, 0), 0x2010, false, false, N, N, MipNone, 0, 0, Clamp, Clamp, 1},
        // Arbitrary mips are blended.
        SamplerCase{Mode0(0, 0, 0, 1, 0), 0x2000, false, true, N, N, MipL, 0, 2, Clamp, Clamp, 1},
        // A replacement samples all of its five levels linearly, whatever the game's LOD settings.
        SamplerCase{Mode0(0, 0, 0, 0, 0), 0x0000, true, false, L, N, MipL, 0, 4, Clamp, Clamp, 1}));
}  // namespace
}  // namespace tessera::gfx
