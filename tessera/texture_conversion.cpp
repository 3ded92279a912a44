// Stand-in until the GX texture decoders land: nothing is converted, so callers upload the source bytes.
#include "tessera/texture_conversion.h"

namespace tessera::gfx {
ConvertedTexture convert_texture(uint32_t, uint32_t, uint32_t, uint32_t, ArrayRef<uint8_t>) { return {}; }
ConvertedTexture convert_tlut(uint32_t, uint32_t, ArrayRef<uint8_t>) { return {}; }
}  // namespace tessera::gfx
