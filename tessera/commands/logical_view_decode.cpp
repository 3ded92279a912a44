// The logical viewport and scissor that the XF viewport words and the BP scissor corners describe.
#include "tessera/commands/logical_view_decode.h"

namespace tessera::gx::fifo {
namespace {
// Converts the raw viewport floats and scissor corner words into logical rectangles, by arithmetic
// alone and without touching any state.
constexpr float kViewportOrigin = 340.0f;
constexpr int32_t kScissorOrigin = 342;
constexpr float kDepthRange = 16777216.0f;

int32_t corner_x(uint32_t word) { return static_cast<int32_t>((word >> 12) & 0x7FF); }
int32_t corner_y(uint32_t word) { return static_cast<int32_t>(word & 0x7FF); }
}  // namespace

webgpu::Viewport logical_viewport_from_xf(const float (&xfViewport)[6]) {
  const auto [sx, sy, sz, ox, oy, oz] = xfViewport;
  // The scales are half sizes around a centre, with y negative: sx 320 and ox 660 give left 0 and
  // width 640.
  return {ox - sx - kViewportOrigin, oy + sy - kViewportOrigin, 2 * sx, -2 * sy, (oz - sz) / kDepthRange,
          oz / kDepthRange};
}

gfx::ClipRect logical_scissor_from_bp(uint32_t topLeft, uint32_t bottomRight) {
  // Both corners are inside, hence the + 1: 342 to 981 is 640 wide. Reversed corners go negative
  // and become an empty size below.
  const int32_t width = corner_x(bottomRight) - corner_x(topLeft) + 1;
  const int32_t height = corner_y(bottomRight) - corner_y(topLeft) + 1;
  return {corner_x(topLeft) - kScissorOrigin, corner_y(topLeft) - kScissorOrigin, width < 0 ? 0 : width,
          height < 0 ? 0 : height};
}
}  // namespace tessera::gx::fifo
