// GX shader generation: what a shader configuration uses, its per-draw uniform block and its WGSL module.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include <webgpu/webgpu.h>

#include "tessera/frame/staging.h"
#include "tessera/gpu/wgpu_refs.h"
#include "tessera/gx/gx_state.h"
#include "tessera/interpolation/frame_interpolation.h"
#include "tessera/pipelines/pipeline.h"

namespace tessera::gx {
// The largest uniform block: every optional field present (3920 bytes), rounded to 256.
inline constexpr uint32_t MaxUniformSize = static_cast<uint32_t>(gfx::kUniformBindingSize);
// Stands for the current position (or normal) matrix in the matrix lists.
inline constexpr uint8_t kCurrentMatrix = 0xFE;
inline constexpr uint8_t kNoMatrixSlot = 0xFF;

struct ShaderInfo {
  std::bitset<8> sampledTexCoords;
  std::bitset<8> sampledTextures;
  std::bitset<4> sampledKColors;
  std::bitset<2> sampledColorChannels;
  std::bitset<4> loadsTevRegColor;  // bit 0 prev, bits 1-3 registers 0-2
  std::bitset<4> loadsTevRegAlpha;
  std::bitset<4> writesTevRegColor;
  std::bitset<4> writesTevRegAlpha;
  std::bitset<20> usesPTTexMtx;
  std::bitset<26> indexedAttrs;
  std::bitset<4> usedIndStages;
  std::bitset<8> indirectTextures;
  std::bitset<3> usedIndMtx;
  std::array<uint8_t, 20> postexMtxList{};
  std::array<uint8_t, 20> postexMtxSlot{};
  std::array<uint8_t, 10> nrmMtxList{};
  uint8_t postexMtxCount = 0;
  uint8_t nrmMtxCount = 0;
  bool allPnMatrices = false;
  uint32_t uniformSize = 0;
  uint8_t usesFog : 1 = 0;
  uint8_t usesLighting : 1 = 0;
  uint8_t lineMode : 2 = 0;  // 0 triangles, 1 lines, 2 line strip, 3 points
};

// Per-stage texture facts the TEV input scanners read.
struct TevStageTextureDependency {
  int32_t texCoord = -1;  // -1 without texgens
  int32_t texMap = -1;    // -1 without a map
  bool usesIndirect = false;
  bool readsTexture = false;
  bool canSample = false;
};

// Storage ranges of the attribute arrays of position, normal, colours 0-1 and texture coordinates 0-7.
struct BindGroupRanges {
  std::array<gfx::Range, 12> vaRanges{};
};

struct DrawUniformRanges {
  gfx::Range uniform{};
  std::array<gfx::Range, 3> interpolated{};
};

// Analyses `config`; throws std::out_of_range for a register, stage or matrix number outside its set and is
// fatal when the block would exceed MaxUniformSize.
ShaderInfo build_shader_info(const ShaderConfig& config);

// Adds the render-to-logical scale to the LOD bias of textures with arbitrary mips; initially true.
extern bool enableLodBias;

// Writes the draw's uniform block from g_gxState into the staging uniform region. Prepares the lights when
// they changed and clears stateDirty.
DrawUniformRanges build_uniform(const ShaderInfo& info, uint32_t vtxStart, const BindGroupRanges& ranges,
                                const FrameInterpolationDrawIdentity& identity, bool record, uint16_t pnMatrixMask);
Light prepare_shader_light(Light light);

// The WGSL text of `config`'s module, and the module created on the renderer's device.
std::string build_shader_source(const ShaderConfig& config);
webgpu::Ref<WGPUShaderModule> build_shader(const ShaderConfig& config);
}  // namespace tessera::gx
