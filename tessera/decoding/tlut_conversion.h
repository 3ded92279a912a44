// GX palettes (TLUTs) on the CPU: palette rows for the GPU lookup, and paletted textures resolved to colour.
#pragma once

#include <cstdint>

#include "tessera/core/array_ref.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/texture_conversion.h"

namespace tessera::gfx {
// The GX texture format of a palette's entries (IA8, RGB565 or RGB5A3); fatal for any other palette format.
uint32_t tlut_texture_format(GXTlutFmt tlutFormat);

// A one-row RGBA8Unorm texture of `entryCount` entries from big-endian 16-bit entries in `entryFormat`
// (a format from tlut_texture_format). Empty, with a warning, when `data` holds fewer entries.
ConvertedTexture convert_tlut(uint32_t entryFormat, uint32_t entryCount, ArrayRef<uint8_t> data);

// Every level of a C4, C8 or C14X2 texture looked up in its palette, as RGBA8Unorm; an index at or past the
// entry count gives transparent black. Empty when the indices or the palette cannot be converted.
ConvertedTexture convert_texture_palette(uint32_t gxFormat, uint32_t width, uint32_t height, uint32_t mipCount,
                                         ArrayRef<uint8_t> data, GXTlutFmt tlutFormat, uint16_t entryCount,
                                         ArrayRef<uint8_t> tlutData);
}  // namespace tessera::gfx
