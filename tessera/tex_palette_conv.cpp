// Stand-in until the palette-conversion pipelines land: a request is checked and encodes nothing.
#include "tessera/tex_palette_conv.h"

#include "tessera/logging.h"

namespace tessera::gfx::tex_palette_conv {
namespace {
constexpr Module Log{"tessera::gfx::tex_palette_conv"};
}

void run(WGPUCommandEncoder, const ConvRequest& request) {
  if (request.variant > 2) Log.fatal("invalid palette conv variant {}", request.variant);
}
}  // namespace tessera::gfx::tex_palette_conv
