// Stand-in until the copy conversions land: no format converts, and conversions and blits encode nothing.
#include "tessera/tex_copy_conv.h"

namespace tessera::gfx::tex_copy_conv {
bool needs_conversion(uint32_t) { return false; }
void run(WGPUCommandEncoder, const ConvRequest&) {}
void blit(WGPUCommandEncoder, const ConvRequest&) {}
}  // namespace tessera::gfx::tex_copy_conv
