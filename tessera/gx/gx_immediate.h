// GX immediate-mode vertex submission: GXBegin/GXEnd, the typed attribute writers and the raw writers.
#pragma once

#include <cstdint>

#include "tessera/core/gx_types.h"

// Game thread only. The typed writers convert to the current format's component types and follow the
// descriptor's attribute order; values for attributes the descriptor lacks (or has indexed) are dropped.
void GXBegin(uint8_t primitive, GXVtxFmt fmt, uint16_t vertexCount);
// Decodes the primitive at once unless a display list is being recorded.
void GXEnd();

void GXPosition3f32(float x, float y, float z);
void GXPosition3u16(uint16_t x, uint16_t y, uint16_t z);
void GXPosition3s16(int16_t x, int16_t y, int16_t z);
void GXPosition3u8(uint8_t x, uint8_t y, uint8_t z);
void GXPosition3s8(int8_t x, int8_t y, int8_t z);
void GXPosition2f32(float x, float y);
void GXPosition2u16(uint16_t x, uint16_t y);
void GXPosition2s16(int16_t x, int16_t y);
void GXPosition2u8(uint8_t x, uint8_t y);
void GXPosition2s8(int8_t x, int8_t y);
void GXNormal3f32(float x, float y, float z);
void GXNormal3u16(uint16_t x, uint16_t y, uint16_t z);
void GXNormal3s16(int16_t x, int16_t y, int16_t z);
void GXNormal3u8(uint8_t x, uint8_t y, uint8_t z);
void GXNormal3s8(int8_t x, int8_t y, int8_t z);
void GXTexCoord2f32(float s, float t);
void GXTexCoord2u16(uint16_t s, uint16_t t);
void GXTexCoord2s16(int16_t s, int16_t t);
void GXTexCoord2u8(uint8_t s, uint8_t t);
void GXTexCoord2s8(int8_t s, int8_t t);
void GXTexCoord1f32(float s);
void GXTexCoord1u16(uint16_t s);
void GXTexCoord1s16(int16_t s);
void GXTexCoord1u8(uint8_t s);
void GXTexCoord1s8(int8_t s);
void GXColor4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void GXColor3u8(uint8_t r, uint8_t g, uint8_t b);
// Red in the top byte.
void GXColor1u32(uint32_t rgba);
void GXColor1u16(uint16_t rgb565);
void GXColor4f32(float r, float g, float b, float a);
void GXPosition1x16(uint16_t index);
void GXPosition1x8(uint8_t index);
void GXNormal1x16(uint16_t index);
void GXNormal1x8(uint8_t index);
void GXColor1x16(uint16_t index);
void GXColor1x8(uint8_t index);
void GXTexCoord1x16(uint16_t index);
void GXTexCoord1x8(uint8_t index);
void GXMatrixIndex1u8(GXAttr attr, uint8_t index);

// Raw big-endian writers: no vertex tracking, no conversion.
void GXCmd1u8(uint8_t value);
void GXCmd1u16(uint16_t value);
void GXCmd1u32(uint32_t value);
void GXCmd1u64(uint64_t value);
void GXParam1u8(uint8_t value);
void GXParam1u16(uint16_t value);
void GXParam1u32(uint32_t value);
void GXParam1s8(int8_t value);
void GXParam1s16(int16_t value);
void GXParam1s32(int32_t value);
void GXParam1f32(float value);
void GXParam3f32(float a, float b, float c);
void GXParam4f32(float a, float b, float c, float d);
