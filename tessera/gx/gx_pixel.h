// GX entry points of the pixel engine and the rasteriser: blending, depth, pixel format, scissor, cull, fog.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

// Game thread only.
void GXSetBlendMode(uint32_t type, uint32_t src, uint32_t dst, uint32_t op);
void GXSetColorUpdate(bool on);
void GXSetAlphaUpdate(bool on);
void GXSetDither(bool on);
void GXSetZMode(bool enable, uint32_t func, bool update);
void GXSetZCompLoc(bool beforeTex);
// A pixel format of 8 or more is ignored with a warning.
void GXSetPixelFmt(uint32_t pixelFmt, uint32_t zFmt);
void GXSetDstAlpha(bool enable, uint8_t alpha);
void GXSetFieldMask(bool odd, bool even);
void GXSetFieldMode(bool fieldMode, bool halfAspect);
void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GXGetScissor(uint32_t* left, uint32_t* top, uint32_t* width, uint32_t* height);
// Also writes the decoded state's scissorBoxOffset directly.
void GXSetScissorBoxOffset(int32_t x, int32_t y);
void GXSetCullMode(uint32_t mode);
void GXGetCullMode(uint32_t* mode);
void GXSetClipMode(uint32_t mode);
void GXSetCoPlanar(bool on);
void GXSetFog(uint32_t type, float startZ, float endZ, float nearZ, float farZ, GXColor color);
void GXSetFogColor(GXColor color);
// table: 10 entries, read only when enable is set.
void GXSetFogRangeAdj(bool enable, uint16_t center, const uint16_t* table);
