// The logical-to-render mapping of EFB copies.
#include "tessera/copies/copy_mapping.h"

#include <algorithm>
#include <cmath>

#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"

namespace tessera::gx {
namespace {
// Scales copy rectangles and lengths from logical to render pixels. A CopyMapping carries both
// sizes and a flag, and map_tex_copy_source returns its input unchanged when the flag is off.
// Positions round as edges, halves away from zero.
int64_t round_half_away(double value) { return static_cast<int64_t>(std::round(value)); }
}  // namespace

CopyMapping copy_mapping(uint32_t viewportPolicy, gfx::TargetSize logical, gfx::TargetSize render) {
  // Zero sizes are ruled out here because the scaling divides by the logical size.
  const bool mapped = viewportPolicy != 2 && logical.width != 0 && logical.height != 0 && render.width != 0 &&
                      render.height != 0;
  return {mapped, logical, render};
}

CopyMapping copy_mapping() {
  return copy_mapping(g_gxState.viewportPolicy, logical_fb_size(), gfx::get_render_target_size());
}

// The logical size must not be zero. Length 5 at 960 over 640 gives 7.5 and so 8.
uint32_t map_copy_length(uint32_t length, uint32_t render, uint32_t logical) {
  const long mapped = std::lroundf(static_cast<float>(length) * static_cast<float>(render) / static_cast<float>(logical));
  return static_cast<uint32_t>(std::max(mapped, 1L));
}

TexCopySource map_tex_copy_source(const gfx::ClipRect& src, const CopyMapping& m) {
  const Vec4 unmapped{static_cast<float>(src.x), static_cast<float>(src.y), static_cast<float>(src.width),
                      static_cast<float>(src.height)};
  if (!m.mapped) return {src, unmapped};
  const double sx = m.render.width * (1.0 / m.logical.width);
  const double sy = m.render.height * (1.0 / m.logical.height);
  const int64_t right = int64_t{src.x} + src.width, bottom = int64_t{src.y} + src.height;
  // Both edges are rounded, not the width, so adjoining rectangles meet without gap or overlap. At
  // 768 over 512, x 1 and width 1 span 1.5 to 3, giving x 2 and width 1.
  const int64_t x0 = round_half_away(src.x * sx), x1 = round_half_away(right * sx);
  const int64_t y0 = round_half_away(src.y * sy), y1 = round_half_away(bottom * sy);
  const gfx::ClipRect rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                           static_cast<int32_t>(std::max<int64_t>(x1 - x0, 1)),
                           static_cast<int32_t>(std::max<int64_t>(y1 - y0, 1))};
  // Unrounded, so this keeps the fraction that the whole-pixel rectangle loses.
  const double fx = src.x * sx, fy = src.y * sy;
  return {rect, {static_cast<float>(fx), static_cast<float>(fy), static_cast<float>(right * sx - fx),
                 static_cast<float>(bottom * sy - fy)}};
}
}  // namespace tessera::gx
