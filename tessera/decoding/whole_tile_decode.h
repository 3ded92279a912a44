// Whole tiles of the GX texture formats decoded in AVX2 lanes (the build targets x86-64-v3). Each writes a tile's
// rows `rowStride` bytes apart, with the same texels as the per-texel decoders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera::gfx::whole_tile {
void decode_i4(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_i8(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_ia4(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_ia8(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_rgb565(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_rgb5a3(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_rgba8(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_c4(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_c8(const uint8_t* tile, uint8_t* out, size_t rowStride);
void decode_c14x2(const uint8_t* tile, uint8_t* out, size_t rowStride);
// Four 4 x 4 sub-blocks, each two big-endian RGB565 colours, then four bytes of 2-bit indices (the first in the
// top bits).
void decode_cmpr(const uint8_t* tile, uint8_t* out, size_t rowStride);
}  // namespace tessera::gfx::whole_tile
