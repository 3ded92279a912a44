// The game's projection, matrix, viewport, depth and scissor calls: matrices read from guest memory, the bridge's
// own copies kept for the getters, and the guest GX data block's register images. Guest thread only.
#pragma once

#include <cstdint>

extern "C" {
void GX__SetViewport_80039db0(float left, float top, float width, float height, float nearZ, float farZ);
void GX__SetViewportJitter_80039D70(float left, float top, float width, float height, float nearZ, float farZ,
                                    uint32_t field);
void GX__GetViewportv_80039de0(uint32_t destination);
void GX__SetProjection_800399e0(uint32_t matrix, uint32_t type);
void GX__SetProjectionv_80039A50(uint32_t vector);
void GX__GetProjectionv_80039aa0(uint32_t destination);
void GX__LoadPosMtxImm_80039ae0(uint32_t matrix, uint32_t id);
void GX__LoadPosMtxIndx_80039b30(uint32_t index, uint32_t id);
void GX__LoadNrmMtxImm_80039B60(uint32_t matrix, uint32_t id);
void GX__LoadNrmMtxIndx3x3_80039bc0(uint32_t index, uint32_t id);
void GX__LoadTexMtxImm_80039C20(uint32_t matrix, uint32_t id, uint32_t type);
void GX__SetCurrentMtx_80039C00(uint32_t id);
void GX__SetZScaleOffset_80039E00(float scale, float offset);
void GX__SetScissor_80039E30(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
void GX__SetScissorBoxOffset_80039ef0(int32_t x, int32_t y);
}

// Stores one f32 at a non-zero guest address; a fault is logged with the label ("GX write" for null) and dropped.
void WriteGuestFloat(uint32_t guestAddr, float value, const char* label);
