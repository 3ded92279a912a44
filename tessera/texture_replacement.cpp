// Stand-in: texture replacement is not built yet, so no palette is kept and nothing is replaced.
#include "tessera/texture_replacement.h"

#include "tessera/texture.h"

namespace tessera::gfx::texture_replacement {
void register_tlut(const GXTlutObj*, const void*, uint32_t, uint16_t) {}
void load_tlut(const GXTlutObj*, uint32_t) {}
std::shared_ptr<TextureRef> find_replacement(const GXTexObj_&) { return nullptr; }
}  // namespace tessera::gfx::texture_replacement
