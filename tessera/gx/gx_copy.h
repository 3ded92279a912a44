// GX copies: the display and texture copies, their setters (source, destination, scale, clear values, filter,
// gamma, clamp), the bounding box and the XFB line helpers.
#pragma once

#include <cstdint>

#include "tessera/core/gx_render_mode.h"
#include "tessera/core/gx_types.h"

// Game thread only. They write the decoded state directly and send the BP loads the console would.
void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void GXSetDispCopyDst(uint16_t width, uint16_t height);
void GXSetTexCopyDst(uint16_t width, uint16_t height, GXTexFmt format, bool mipmap);
void GXSetDispCopyFrame2Field(uint32_t mode);
void GXSetCopyClamp(uint32_t clamp);
// Returns the XFB line count for the display-copy source height.
uint32_t GXSetDispCopyYScale(float scale);
void GXSetCopyClear(GXColor color, uint32_t z);
// samplePattern: 12 x 2 bytes, verticalFilter: 7 bytes; either may be null.
void GXSetCopyFilter(bool antiAlias, const uint8_t samplePattern[12][2], bool verticalFilter,
                     const uint8_t filterWeights[7]);
void GXSetDispCopyGamma(uint32_t gamma);
// The display copy (destination ignored): it becomes the frame's presented picture.
void GXCopyDisp(void* destination, bool clear);
// Resolves the copy rectangle into the GPU copy texture of the guest destination and queues its write-back into
// guest RAM; a copy texture that a draw sampled in this frame is replaced, never overwritten.
void GXCopyTex(void* destination, bool clear);
// `destination` was written by someone else: its copy texture goes in command order, and the read-backs still on
// their way there are dropped at once, on the calling thread.
void GXDestroyCopyTex(const void* destination);
void GXClearBoundingBox();
void GXReadBoundingBox(uint16_t* left, uint16_t* right, uint16_t* top, uint16_t* bottom);
// A scale of 0 (yScale above 256, or trunc(256 / yScale) a multiple of 512) counts as one line per EFB line.
uint32_t GXGetNumXfbLines(uint16_t efbHeight, float yScale);
float GXGetYScaleFactor(uint16_t efbHeight, uint16_t xfbHeight);
// Copies the mode with the frame-buffer width and both heights set to the render target's size; hor and ver
// are not used (the render target already fills the window).
void GXAdjustForOverscan(const GXRenderModeObj* source, GXRenderModeObj* destination, uint16_t hor, uint16_t ver);
