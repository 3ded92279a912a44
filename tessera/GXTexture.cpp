// Stand-in: no display copies are tracked yet.
#include "tessera/GXTexture.h"

namespace tessera::gx {
void clear_display_copy_cache() {}
}  // namespace tessera::gx
