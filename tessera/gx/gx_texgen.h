// GX entry points of vertex arrays, texture-coordinate generation, lines and points.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

// Game thread only. Arrays: attributes 9-25 (25 shares the normal array); others warn once and are dropped.
void GXSetArray(GXAttr attr, const void* base, uint32_t size, uint8_t stride, bool littleEndian);
void GXSetTexCoordGen2(uint32_t id, uint32_t type, uint32_t src, uint32_t mtx, bool normalize, uint32_t postMtx);
void GXSetNumTexGens(uint8_t count);
void GXSetLineWidth(uint8_t width, uint32_t texOffsets);
void GXSetPointSize(uint8_t size, uint32_t texOffsets);
void GXEnableTexOffsets(uint32_t coord, bool line, bool point);
void GXGetLineWidth(uint8_t* width, uint32_t* texOffsets);
void GXGetPointSize(uint8_t* size, uint32_t* texOffsets);

namespace tessera::gx {
// The generator word (XF 0x1040 + id) of a texture-coordinate generation.
uint32_t texgen_word(uint32_t type, uint32_t src);
}  // namespace tessera::gx
