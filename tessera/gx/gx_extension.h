// The layer's additions to the GX API: debug annotations, render-pixel viewport and scissor, the safe area,
// render-pixel copy sources and offscreen frame buffers.
#pragma once

#include <cstdint>

// Game thread only. Labels longer than 65,535 bytes are cut with one warning per label.
void GXPushDebugGroup(const char* label);
void GXPopDebugGroup();
void GXInsertDebugMarker(const char* label);

void GXSetViewportRender(float left, float top, float width, float height, float nearZ, float farZ);
void GXSetScissorRender(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// Sends the mapped logical viewport and scissor as render values again.
void GXRestoreViewportScissorRender();
// Fits the mapped viewport and scissor into the largest centred area of that aspect (width / height).
void GXSetViewportScissorRenderSafeArea(float aspect);
// The next texture copy takes this rectangle in render-target pixels.
void GXSetTexCopySrcRender(uint16_t left, uint16_t top, uint16_t width, uint16_t height);

// Recording moves to an offscreen target of this size until GXRestoreFrameBuffer.
void GXCreateFrameBuffer(uint32_t width, uint32_t height);
void GXRestoreFrameBuffer();
