// Per-vertex decoding of draws the graphics layer cannot take as one block: attributes cut from the pipe stage,
// indexed attributes read from the guest's arrays, each fed to the layer's immediate-mode writers.
// Guest thread only.
#pragma once

#include <cstdint>

#include "hle/gx/hle_gx_state.h"

namespace GxBridge {
struct Rgba {
  uint8_t r, g, b, a;
};
// A colour of `format` from its bytes (as many as the type takes in the pipe, or 3 for RGBX8 from an array).
Rgba ExpandColor(const uint8_t* bytes, const VtxAttrFmt& format);

// One attribute; `raw` (or null) holds the components as read, used for the integer types.
void SubmitAttribute(uint32_t attribute, const float* values, const VtxAttrFmt& format, const uint32_t* raw);
// Element `index` of the attribute's array, in the format of the current stream; zero or black without an array
// and for an element that no guest region holds (counted, reported capped; never a fault).
void SubmitIndexedAttribute(uint32_t attribute, uint32_t index);
// Whether every indexed attribute of format `fmt` with a bound array has element 0 in guest memory; false, after
// the capped report of the first that has not, means the draw is dropped whole before the layer sees it.
bool IndexedArraysReadable(uint32_t fmt);

// Decodes staged bytes while a draw is active; returns when the stage runs dry or the draw ends. A dropped draw
// (streamDropped) has its bytes consumed and nothing submitted.
void RunVertexStream();
}  // namespace GxBridge

namespace GxStream {
float ConvertCompToFloat(uint32_t raw, uint32_t type, uint8_t frac);
void SubmitIndexedNormalNBT3(const uint32_t indices[3], const GxBridge::VtxAttrFmt& format);
}  // namespace GxStream
