// Targets the guest asks for are bounded by the device: a size past its limit is refused, not created.
#include "tessera/frame/texture_size_limit.h"

#include "tessera/core/capped_warning.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
namespace {
constexpr Module Log{"tessera::gfx"};
}  // namespace

bool texture_size_admissible(const char* call, uint32_t width, uint32_t height) {
  const uint32_t limit = webgpu::g_graphicsConfig.maxTextureSize;
  if (width != 0 && height != 0 && width <= limit && height <= limit) return true;
  static WarningCap cap{"targets past the device's texture size limit"};
  warn_capped(Log, cap, "{}: refusing a {}x{} target (the device allows 1 to {} per side)", call, width, height,
              limit);
  return false;
}
}  // namespace tessera::gfx
