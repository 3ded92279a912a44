// BP and XF register decoding into the GX state.
#pragma once

#include <cstdint>

#include "tessera/frame/render_pass.h"

namespace tessera::gx {
struct GXState;

namespace fifo {
// One BP word (register << 24 OR 24-bit value) through the write mask and the shadow, then applied.
// Game thread only.
void handle_bp(uint32_t word);
// copyAntiAlias and copyVerticalFilterEnabled from the sample pattern and the vertical filter.
void refresh_copy_filter_flags();

// n words for XF memory at `address` (matrices, lights). True when the address is XF memory, also when the load
// was refused with a warning; false otherwise. Game thread only.
bool copy_xf_data(uint32_t address, const uint8_t* words, uint32_t n, bool byteSwap);

// What the applied XF registers of one load leave to rebuild after its last word.
struct XfRebuild {
  bool viewport = false;
  bool projection = false;
};
// One XF register (0x1000 and above) that passed the shadow. Game thread only.
void apply_xf_register(uint32_t reg, uint32_t value, XfRebuild& rebuild);
// Matrix index A (current position matrix, texgens 0-3) and B (texgens 4-7), from CP 0x30/0x40 or XF 0x1018/0x1019.
void apply_matrix_index_a(GXState& state, uint32_t word);
void apply_matrix_index_b(GXState& state, uint32_t word);
// An RGBA8 colour word (red in bits 24-31), each channel / 255.
Vec4 rgba8_color(uint32_t word);
// `projection` from `xfProjection` and `projectionType`.
void rebuild_projection();
}  // namespace fifo
}  // namespace tessera::gx

// A BP register the game wrote without the GX calls, into the FIFO like the setters' loads. Game thread only.
void GXApplyBPReg(uint8_t reg, uint32_t value);
