// The texture-replacement services the GX palette objects report to (stand-in until texture replacement lands).
#pragma once

#include <cstdint>

struct GXTlutObj;

namespace tessera::gfx::texture_replacement {
// Keeps the palette registered for a TLUT object.
void register_tlut(const GXTlutObj* tlut, const void* data, uint32_t format, uint16_t entries);
// Records the palette of tlut as the one loaded in slot.
void load_tlut(const GXTlutObj* tlut, uint32_t slot);
}  // namespace tessera::gfx::texture_replacement
