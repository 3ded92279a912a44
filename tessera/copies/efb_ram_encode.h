// Encoding of read-back EFB copy pixels (8-bit RGBA or BGRA rows) into the tiled big-endian GX texture layouts.
#pragma once

#include <cstdint>

namespace tessera::gfx::efb_ram {
enum class HostPixelOrder : uint8_t { Rgba = 0, Bgra = 1 };

// True for the copy formats whose RAM layout can be written from the converted pixels.
bool supports_format(uint32_t format);
// Bytes the copy takes in guest RAM; 0 for an unsupported format or an empty size.
uint64_t encoded_size(uint32_t format, uint32_t width, uint32_t height);
// Writes the width x height copy, sampled nearest from the source pixels, in the format's GX layout. False, with
// the destination untouched, when the arguments are unusable or `capacity` is below the encoded size.
bool encode(uint8_t* destination, uint64_t capacity, uint32_t format, uint32_t width, uint32_t height,
            const uint8_t* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceBytesPerRow,
            HostPixelOrder order);
}  // namespace tessera::gfx::efb_ram
