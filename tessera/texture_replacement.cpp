// Stand-in: texture replacement is not built yet, so no palette is kept.
#include "tessera/texture_replacement.h"

namespace tessera::gfx::texture_replacement {
void register_tlut(const GXTlutObj*, const void*, uint32_t, uint16_t) {}
void load_tlut(const GXTlutObj*, uint32_t) {}
}  // namespace tessera::gfx::texture_replacement
