// GX entry points of the TEV: combiners, colours, konstant selections, swap tables, orders, alpha compare.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

// Game thread only. Out-of-range stages, registers and tables warn once and are dropped.
void GXSetTevOp(uint32_t stage, uint32_t mode);
void GXSetTevColorIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GXSetTevAlphaIn(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void GXSetTevColorOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg);
void GXSetTevAlphaOp(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t outReg);
void GXSetTevColor(uint32_t reg, GXColor color);
void GXSetTevColorS10(uint32_t reg, GXColorS10 color);
void GXSetTevKColor(uint32_t id, GXColor color);
void GXSetTevKColorSel(uint32_t stage, uint32_t sel);
void GXSetTevKAlphaSel(uint32_t stage, uint32_t sel);
void GXSetTevSwapMode(uint32_t stage, uint32_t rasSel, uint32_t texSel);
void GXSetTevSwapModeTable(uint32_t table, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
void GXSetTevOrder(uint32_t stage, uint32_t coord, uint32_t map, uint32_t channel);
void GXSetNumTevStages(uint8_t stages);
void GXSetAlphaCompare(uint32_t comp0, uint8_t ref0, uint32_t op, uint32_t comp1, uint8_t ref1);
void GXSetZTexture(uint32_t op, GXTexFmt format, uint32_t bias);
