// Facts about TEV stages and texgens that shader analysis and WGSL generation both read.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "tessera/pipelines/pipeline.h"

namespace tessera::gx {
inline constexpr uint32_t kIdentityTexMtx = 60;
inline constexpr uint32_t kIdentityPostMtx = 125;
inline constexpr uint32_t kChannelZero = 6;
inline constexpr uint32_t kChannelAlphaBump = 7;
inline constexpr uint32_t kChannelAlphaBumpN = 8;
inline constexpr uint32_t kChannelNull = 0xFF;

// Sets bit `pos`, throwing std::out_of_range for a position outside the set.
template <size_t N>
void set_checked(std::bitset<N>& bits, int64_t pos) {
  if (pos < 0 || pos >= static_cast<int64_t>(N)) throw std::out_of_range("bitset set argument out of range");
  bits.set(static_cast<size_t>(pos));
}

// -1 without texgens; else the configured coordinate when valid, else 0.
inline int32_t tex_coord_of(const ShaderConfig& config, uint32_t texCoord) {
  if (config.numTexGens == 0) return -1;
  return texCoord < 8 && texCoord < config.numTexGens ? static_cast<int32_t>(texCoord) : 0;
}
inline int32_t stage_tex_coord(const ShaderConfig& config, const TevStage& stage) {
  return tex_coord_of(config, stage.texCoord);
}

// Stages beyond the configuration's array are not read.
inline uint32_t tev_stage_count(const ShaderConfig& config) { return config.numTevStages < 16 ? config.numTevStages : 16; }

// The stage or the next one takes part in indirect texturing.
inline bool stage_uses_indirect(const ShaderConfig& config, uint32_t n) {
  const TevStage& stage = config.tevStages[n];
  if (stage.indMtx != 0 || stage.indWrapS != 0 || stage.indWrapT != 0 || stage.indAddPrev != 0) return true;
  return n + 1 < tev_stage_count(config) && config.tevStages[n + 1].indAddPrev != 0;
}

inline bool stage_reads_texture(const TevStage& stage) {
  for (uint32_t arg : {stage.colorA, stage.colorB, stage.colorC, stage.colorD}) {
    if (arg == 8 || arg == 9) return true;
  }
  for (uint32_t arg : {stage.alphaA, stage.alphaB, stage.alphaC, stage.alphaD}) {
    if (arg == 4) return true;
  }
  return false;
}

inline uint32_t z_texture_op(const ShaderConfig& config) { return (config.zTexture >> 26) & 3; }

// The last stage with a texture map when the Z texture is on; -1 otherwise.
inline int32_t z_texture_stage(const ShaderConfig& config) {
  if (z_texture_op(config) == 0 || config.numTexGens == 0) return -1;
  for (int32_t n = static_cast<int32_t>(tev_stage_count(config)) - 1; n >= 0; --n) {
    if (config.tevStages[n].texMap < 8) return n;
  }
  return -1;
}

// The texgen's own matrix-index attribute (GX_VA_TEX0MTXIDX + n).
inline uint32_t tex_mtx_idx_attr(uint32_t n) { return n + 1; }
inline bool is_matrix_texgen(const TexGenConfig& texGen) { return texGen.type <= 1; }
inline bool is_bump_texgen(const TexGenConfig& texGen) { return texGen.type >= 2 && texGen.type <= 9; }
// Texgen sources 12-18: the result of texgen 0-6 (the base of a bump texgen).
inline bool is_texcoord_result_src(uint32_t src) { return src >= 12 && src <= 18; }

inline bool attr_present(const ShaderConfig& config, uint32_t attr) { return config.vtxAttrs[attr].attrType != GX_NONE; }

inline uint32_t primitive_mode(const ShaderConfig& config) { return config.flags & 3; }
inline bool dual_tex_transform(const ShaderConfig& config) { return (config.flags & 4) != 0; }
}  // namespace tessera::gx
