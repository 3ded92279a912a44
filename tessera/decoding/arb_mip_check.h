// Whether a decoded mip chain holds levels of its own rather than reductions of the base level.
#pragma once

#include <cstdint>

#include "tessera/core/array_ref.h"

namespace tessera::gfx {
// `rgba` holds the levels one after the other, 4 bytes per texel. Problems with the sizes give false and a warning.
bool arb_mip_check(uint32_t width, uint32_t height, uint32_t mipCount, ArrayRef<uint8_t> rgba);
}  // namespace tessera::gfx
