// A rendered frame as a 32-bit bottom-up BMP file.
#pragma once

#include <cstdint>
#include <vector>

namespace tessera {
inline constexpr uint32_t kBmpHeaderBytes = 54;

// `rows` holds `height` rows `bytesPerRow` apart, top row first, in B,G,R,A order when `bgra`, else R,G,B,A.
std::vector<uint8_t> encode_bmp(const uint8_t* rows, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                                bool bgra);
}  // namespace tessera
