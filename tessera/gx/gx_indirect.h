// GX entry points of indirect texturing.
#pragma once

#include <cstdint>

// Game thread only. Stages past the hardware's warn once and are dropped.
void GXSetNumIndStages(uint8_t stages);
void GXSetIndTexOrder(uint32_t indStage, uint32_t coord, uint32_t map);
void GXSetIndTexCoordScale(uint32_t indStage, uint32_t scaleS, uint32_t scaleT);
// m is two rows of three, with entries from -1 to just below 1. Ids 1, 5 and 9 overwrite the same
// matrix.
void GXSetIndTexMtx(uint32_t id, const float m[2][3], int8_t scaleExp);
void GXSetTevIndirect(uint32_t stage, uint32_t indStage, uint32_t format, uint32_t bias, uint32_t mtx,
                      uint32_t wrapS, uint32_t wrapT, bool addPrev, bool utcLod, uint32_t alphaSel);
// Zeroes the stage's whole indirect word, undoing GXSetTevIndirect and its presets.
void GXSetTevDirect(uint32_t stage);
void GXSetTevIndWarp(uint32_t stage, uint32_t indStage, bool signedOffset, bool replace, uint32_t mtx);
void GXSetTevIndRepeat(uint32_t stage);
void GXSetTevIndBumpXYZ(uint32_t stage, uint32_t indStage, uint32_t mtx);
// Occupies stage and the two after it, so 13 is the last start that fits.
void GXSetTevIndBumpST(uint32_t stage, uint32_t indStage, uint32_t mtx);
// Also overwrites the matrix mtx selects, which other stages may share.
void GXSetTevIndTile(uint32_t stage, uint32_t indStage, uint16_t tileSizeS, uint16_t tileSizeT,
                     uint16_t tileSpacingS, uint16_t tileSpacingT, uint32_t format, uint32_t mtx, uint32_t bias,
                     uint32_t alphaSel);
