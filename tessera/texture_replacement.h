// The texture-replacement services the GX palette objects report to (stand-in until texture replacement lands).
#pragma once

#include <cstdint>
#include <memory>

struct GXTexObj_;
struct GXTlutObj;

namespace tessera::gfx {
struct TextureRef;
}

namespace tessera::gfx::texture_replacement {
// Keeps the palette registered for a TLUT object.
void register_tlut(const GXTlutObj* tlut, const void* data, uint32_t format, uint16_t entries);
// Records the palette of tlut as the one loaded in slot.
void load_tlut(const GXTlutObj* tlut, uint32_t slot);
// The replacement texture for the object, or null (the caller then converts the guest data itself).
std::shared_ptr<TextureRef> find_replacement(const GXTexObj_& obj);
}  // namespace tessera::gfx::texture_replacement
