// The GX pipeline configuration: the exact byte layouts of PipelineConfig and ShaderConfig (hash keys and a
// stored format), populate_pipeline_config, component sizes and counts, and the GX enum name formatters.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tessera/core/gx_types.h"
#include "tessera/fifo/command_stream.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx {
inline constexpr uint32_t kPipelineConfigVersion = 19;

struct AttrConfig {
  uint8_t attrType;
  uint8_t componentCount;
  uint8_t compType;
  uint8_t offset;
  uint8_t arrayStride;
  uint8_t frac;
  uint8_t arrayLittleEndian;
  uint8_t indexCount;
};
inline constexpr AttrConfig kAbsentAttr{0, 0xFF, 0xFF, 0, 0, 0, 1, 0};

// Built zero-filled, so every padding byte is zero; compared and hashed as raw bytes.
struct ShaderConfig {
  uint8_t fogType;
  uint8_t vertexStride;
  uint8_t flags;  // bits 0-1 primitive mode, bit 2 dual texture transform, bit 3 fog range adjustment
  uint8_t numTexGens;
  uint32_t zTexture;
  AttrConfig vtxAttrs[26];
  uint32_t tevSwapTable[4][4];
  TevStage tevStages[16];
  uint32_t numTevStages;
  ColorChannelConfig colorChannels[4];
  TexGenConfig texGens[8];
  AlphaCompareConfig alphaCompare;
  IndStageConfig indStages[4];
  uint32_t numIndStages;

  ShaderConfig();
};

struct PipelineConfig {
  uint32_t version;
  uint32_t msaaSamples;
  ShaderConfig shaderConfig;
  uint32_t depthFunc;
  uint32_t cullMode;
  uint32_t blendMode;
  uint32_t blendSrcFactor;
  uint32_t blendDstFactor;
  uint32_t blendLogicOp;
  uint32_t pixelFormat;
  uint32_t dstAlpha;
  uint8_t depthCompare;
  uint8_t depthUpdate;
  uint8_t alphaUpdate;
  uint8_t colorUpdate;

  PipelineConfig();
};

static_assert(sizeof(AttrConfig) == 8 && sizeof(TevStage) == 132 && sizeof(ColorChannelConfig) == 20 &&
              sizeof(TexGenConfig) == 20 && sizeof(AlphaCompareConfig) == 20 && sizeof(IndStageConfig) == 16);
static_assert(sizeof(ShaderConfig) == 2724 && offsetof(ShaderConfig, vtxAttrs) == 8 &&
              offsetof(ShaderConfig, tevSwapTable) == 216 && offsetof(ShaderConfig, tevStages) == 280 &&
              offsetof(ShaderConfig, numTevStages) == 2392 && offsetof(ShaderConfig, colorChannels) == 2396 &&
              offsetof(ShaderConfig, texGens) == 2476 && offsetof(ShaderConfig, alphaCompare) == 2636 &&
              offsetof(ShaderConfig, indStages) == 2656 && offsetof(ShaderConfig, numIndStages) == 2720);
static_assert(sizeof(PipelineConfig) == 2768 && offsetof(PipelineConfig, shaderConfig) == 8 &&
              offsetof(PipelineConfig, depthFunc) == 2732 && offsetof(PipelineConfig, dstAlpha) == 2760 &&
              offsetof(PipelineConfig, colorUpdate) == 2767);

// Overwrites config's fields from g_gxState for a draw of prim in vertex format fmt (0-7). Fatal on an
// invalid vertex description. Counts past the records' arrays are clamped to them.
void populate_pipeline_config(PipelineConfig& config, GXPrimitive prim, GXVtxFmt fmt);
// Bytes of one component; fatal for colour formats from 6 and component types from 5.
uint8_t comp_type_size(GXAttr attr, GXCompType type);
// Components of an attribute; fatal for attributes above 20 and unknown counts.
uint8_t comp_cnt_count(GXAttr attr, GXCompCnt cnt);
}  // namespace tessera::gx

// The names honour the ordinary string format specification (width, fill, alignment).
template <>
struct fmt::formatter<GXAttr> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(GXAttr value, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<GXCompType> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(GXCompType value, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<GXCompCnt> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(GXCompCnt value, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<GXAttrType> : fmt::formatter<std::string_view> {
  fmt::format_context::iterator format(GXAttrType value, fmt::format_context& ctx) const;
};
