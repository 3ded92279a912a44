// Stand-in graphics core: nothing recorded yet, so nothing to start, stop or drop.
#include "tessera/common.h"

namespace tessera::gfx {
void initialize() {}
void shutdown() {}
void clear_caches() {}
}  // namespace tessera::gfx
