// GX entry points of transforms and the viewport: projection, matrix loads, current matrix, viewport, GXProject.
#pragma once

#include <cstdint>

// Game thread only.
void GXSetProjection(const float m[4][4], uint32_t type);
void GXSetProjectionv(const float v[7]);
void GXGetProjectionv(float v[7]);
// id: the slot's row number (0, 3, 6, ...).
void GXLoadPosMtxImm(const float m[3][4], uint32_t id);
void GXLoadNrmMtxImm(const float m[3][4], uint32_t id);
// id below 64: texture matrices; 64 and up: post-transform matrices. type 1 loads a 2x4 matrix.
void GXLoadTexMtxImm(const float m[3][4], uint32_t id, uint32_t type);
void GXSetCurrentMtx(uint32_t id);
void GXSetViewport(float left, float top, float width, float height, float nearZ, float farZ);
// Field 0 moves the viewport up by half a line.
void GXSetViewportJitter(float left, float top, float width, float height, float nearZ, float farZ, uint32_t field);
void GXGetViewportv(float v[6]);
// Also writes the decoded state's zScale and zOffset directly.
void GXSetZScaleOffset(float scale, float offset);
// Pure: the window coordinates of a model-space point.
void GXProject(float x, float y, float z, const float m[3][4], const float proj[7], const float viewport[6],
               float* sx, float* sy, float* sz);
