// Replacement textures from "texture_replacements" in the configuration folder, dumps into "texture_dumps" in the
// cache folder, and the palette records that key paletted textures. Game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tessera/frame/texture.h"
#include "tessera/replacement/replacement_name.h"

struct GXTexObj_;
struct GXTlutObj;

namespace tessera::gfx::texture_replacement {
// Indexes the replacement folder when texture replacement is on; logs "Indexed {} texture replacements".
void initialize();
// Forgets the index, the cached textures, the failed and missing keys, the palettes and both folders.
void shutdown();
// The replacement for the object's texture, loaded once and cached; none when there is none or it failed to load.
// A texture without replacement is dumped once when dumping is on.
std::optional<std::shared_ptr<TextureRef>> find_replacement(const GXTexObj_& object);
// Keeps a copy of the palette initialised for `tlut` (format a GXTlutFmt).
void register_tlut(const GXTlutObj* tlut, const void* data, uint32_t format, uint16_t entries);
// Records the palette of `tlut` as the one loaded in `slot`.
void load_tlut(const GXTlutObj* tlut, uint32_t slot);
// The dump name of the object's runtime key.
std::string build_texture_replacement_name(const GXTexObj_& object);
}  // namespace tessera::gfx::texture_replacement
