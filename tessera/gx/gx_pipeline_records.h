// The per-stage records that the GX state keeps and the pipeline configuration copies byte for byte.
#pragma once

#include <cstdint>

namespace tessera::gx {
struct TevStage {
  uint32_t colorA = 15, colorB = 15, colorC = 15, colorD = 15;  // GXTevColorArg, 15 zero
  uint32_t alphaA = 7, alphaB = 7, alphaC = 7, alphaD = 7;      // GXTevAlphaArg, 7 zero
  uint32_t colorOp = 0;  // 0 add, 1 subtract, 8-15 compares (bias and scale 0)
  uint32_t colorBias = 0;
  uint32_t colorScale = 0;
  uint32_t colorOutReg = 0;
  uint8_t colorClamp = 1;
  uint8_t pad0[3]{};
  uint32_t alphaOp = 0;
  uint32_t alphaBias = 0;
  uint32_t alphaScale = 0;
  uint32_t alphaOutReg = 0;
  uint8_t alphaClamp = 1;
  uint8_t pad1[3]{};
  uint32_t kcSel = 0;
  uint32_t kaSel = 0;
  uint32_t texCoord = 0xFF;
  uint32_t texMap = 0xFF;
  uint32_t channel = 0xFF;  // GXChannelID
  uint32_t rasSwap = 0;
  uint32_t texSwap = 0;
  uint32_t indStage = 0;
  uint32_t indFormat = 0;
  uint32_t indBias = 0;
  uint32_t indAlphaSel = 0;
  uint32_t indMtx = 0;
  uint32_t indWrapS = 0;
  uint32_t indWrapT = 0;
  uint8_t indUtcLod = 0;
  uint8_t indAddPrev = 0;
  uint8_t pad2[2]{};
};
static_assert(sizeof(TevStage) == 132);

struct ColorChannelConfig {
  uint32_t matSrc = 0;  // 0 register, 1 vertex colour
  uint32_t ambSrc = 0;
  uint32_t diffFn = 0;  // 0 none, 1 signed, 2 clamped
  uint32_t attnFn = 2;  // 0 specular, 1 spotlight, 2 none
  uint8_t lightingEnabled = 0;
  uint8_t pad[3]{};
};
static_assert(sizeof(ColorChannelConfig) == 20);

struct TexGenConfig {
  uint32_t type = 1;  // 0 3x4 matrix, 1 2x4 matrix, 2-9 bump, 10 colour-based
  uint32_t src = 21;  // 0 position, 1 normal, 2 binormal, 3 tangent, 4-11 coordinates, 19 colour 0
  uint32_t mtx = 60;  // identity
  uint32_t postMtx = 125;  // identity
  uint8_t normalize = 0;
  uint8_t inputAB11 = 0;
  uint8_t pad[2]{};
};
static_assert(sizeof(TexGenConfig) == 20);

struct AlphaCompareConfig {
  uint32_t comp0 = 7;  // GXCompare, 7 always
  uint32_t ref0 = 0;
  uint32_t op = 0;  // 0 and, 1 or, 2 xor, 3 xnor
  uint32_t comp1 = 7;
  uint32_t ref1 = 0;
};
static_assert(sizeof(AlphaCompareConfig) == 20);

struct IndStageConfig {
  uint32_t texCoord = 0;
  uint32_t texMap = 0;
  uint32_t scaleS = 0;
  uint32_t scaleT = 0;
};
static_assert(sizeof(IndStageConfig) == 16);
}  // namespace tessera::gx
