// Logical-to-render mapping of viewports and scissors.
#include "tessera/gx/render_target_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tessera/frame/offscreen.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx {
namespace {
// Converts viewports and scissors from the game's logical frame-buffer units to render-target
// pixels. The logical setters store their value and then map both rectangles again, because the
// scissor decides which 1024-pixel wrap is drawn and so shifts the viewport too. That wrap is
// chosen first, and the results are then scaled by the ratio of the two sizes; a zero size turns
// scaling off, which avoids dividing by it. Results are kept in g_gxState, with stateDirty raised
// for the renderer. map_render_state and restore_render_state only update that state, while the
// setters also pass values on to gfx.
bool scaling_applies(uint32_t policy, gfx::TargetSize l, gfx::TargetSize r) {
  return policy != kPolicyNone && l.width != 0 && l.height != 0 && r.width != 0 && r.height != 0;
}

struct Span {
  float low, high;
};
// A negative length runs backwards from start: 100 with length -40 gives 60 to 100. overlap needs
// the ends in this order, since std::clamp requires low <= high.
Span ordered(float start, float length) { return {std::min(start, start + length), std::max(start, start + length)}; }

// Both ends are clamped into the view, so a range outside it collapses onto one edge and gives 0.
// The range 0 to 640 against the view 600 to 700 gives 40.
float overlap(Span range, Span view) {
  const float low = std::clamp(range.low, view.low, view.high);
  const float high = std::clamp(range.high, view.low, view.high);
  return std::max(high - low, 0.0f);
}

struct Chosen {
  gfx::ClipRect rect;
  int32_t originX, originY;
};
// Stands for an empty scissor. With a 640x480 logical size it scales to a place beyond the
// target's edge, and the clamping then leaves it zero pixels wide and high.
constexpr Chosen kNothingDrawn{{1000, 1000, 1, 1}, 0, 0};

Chosen choose_ranges(const RenderMappingInput& in) {
  const gfx::ClipRect& s = in.logicalScissor;
  if (s.width <= 0 || s.height <= 0) return kNothingDrawn;
  // The upper bound passed is the last pixel inside the scissor, hence the -1;
  // compute_scissor_ranges adds it back to form an exclusive end.
  const ScissorRanges xs = compute_scissor_ranges(s.x, s.x + s.width - 1, in.scissorBoxOffset[0],
                                                  static_cast<int32_t>(in.logical.width));
  const ScissorRanges ys = compute_scissor_ranges(s.y, s.y + s.height - 1, in.scissorBoxOffset[1],
                                                  static_cast<int32_t>(in.logical.height));
  if (xs.count == 0 || ys.count == 0) return kNothingDrawn;
  const Span viewX = ordered(in.logicalViewport.left, in.logicalViewport.width);
  const Span viewY = ordered(in.logicalViewport.top, in.logicalViewport.height);
  const ScissorRange* bestX = nullptr;
  const ScissorRange* bestY = nullptr;
  int64_t bestScore = 0, bestArea = 0;
  // Each axis may give several ranges, but one rectangle has to be picked. The pair that covers
  // the most of the logical viewport wins, and equal scores go to the larger area.
  for (size_t i = 0; i < xs.count; ++i) {
    const ScissorRange& x = xs.ranges[i];
    for (size_t j = 0; j < ys.count; ++j) {
      const ScissorRange& y = ys.ranges[j];
      // Ranges count pixels from their origin. Adding the origin puts them back in the viewport's
      // coordinates, so that the two can be compared.
      const Span rx{static_cast<float>(x.origin + x.start), static_cast<float>(x.origin + x.end)};
      const Span ry{static_cast<float>(y.origin + y.start), static_cast<float>(y.origin + y.end)};
      const auto score = static_cast<int64_t>(overlap(rx, viewX) * overlap(ry, viewY));
      const int64_t area = int64_t{x.end - x.start} * (y.end - y.start);
      // The null test accepts the first pair even with score 0, so both pointers are set after the
      // loops. On a full tie the earlier pair stays.
      if (bestX == nullptr || score > bestScore || (score == bestScore && area > bestArea)) {
        bestX = &x;
        bestY = &y;
        bestScore = score;
        bestArea = area;
      }
    }
  }
  return {{bestX->start, bestY->start, bestX->end - bestX->start, bestY->end - bestY->start}, bestX->origin,
          bestY->origin};
}

webgpu::Viewport scaled_viewport(webgpu::Viewport v, const RenderMappingInput& in) {
  if (!scaling_applies(in.policy, in.logical, in.render)) return v;
  const float fx = static_cast<float>(in.render.width) / static_cast<float>(in.logical.width);
  const float fy = static_cast<float>(in.render.height) / static_cast<float>(in.logical.height);
  // Depth is not scaled. From 640x480 to 1280x960 both factors are 2, and a left of 10 becomes 20.
  return {v.left * fx, v.top * fy, v.width * fx, v.height * fy, v.znear, v.zfar};
}

RenderMappingInput current_input() {
  return {g_gxState.viewportPolicy,
          g_gxState.logicalViewport,
          g_gxState.logicalScissor,
          {g_gxState.scissorBoxOffset[0], g_gxState.scissorBoxOffset[1]},
          logical_fb_size(),
          gfx::get_render_target_size()};
}

// Stores and sends the mapped viewport when it changed, and the mapped scissor always.
void apply_mapping() {
  const LogicalRenderState s = map_logical_render_state();
  if (viewport_differs(s.viewport, g_gxState.renderViewport)) {
    g_gxState.renderViewport = s.viewport;
    g_gxState.stateDirty = true;
    gfx::set_viewport(s.viewport);
  }
  g_gxState.renderScissor = s.scissor;
  gfx::set_scissor(s.scissor);
}
}  // namespace

ScissorRanges compute_scissor_ranges(int32_t low, int32_t high, int32_t offset, int32_t limit) {
  ScissorRanges out;
  // Nine wraps are tried, which is as many as ScissorRanges can hold. For low 0, high 639, offset
  // 900 and limit 640, k = 0 has origin 900 and is empty, while k = -1 has origin -124 and gives
  // 124 to 640.
  for (int64_t k = -4; k <= 4; ++k) {
    // 64-bit arithmetic keeps extreme scissor values from overflowing before the clamp brings them
    // within 0 to limit.
    const int64_t origin = int64_t{offset} + 1024 * k;
    const int64_t start = std::clamp<int64_t>(int64_t{low} - origin, 0, limit);
    const int64_t end = std::clamp<int64_t>(int64_t{high} - origin + 1, 0, limit);
    if (start < end) {
      out.ranges[out.count++] = {static_cast<int32_t>(origin), static_cast<int32_t>(start),
                                 static_cast<int32_t>(end)};
    }
  }
  return out;
}

gfx::ClipRect scale_logical_scissor_rect(const gfx::ClipRect& r, uint32_t policy, gfx::TargetSize l,
                                         gfx::TargetSize rt) {
  if (policy == kPolicyNone) return r;
  // With a zero size the coordinates are kept as they are, but they are still clamped to the
  // target below.
  const bool scale = l.width != 0 && l.height != 0 && rt.width != 0 && rt.height != 0;
  const float rw = static_cast<float>(rt.width), rh = static_cast<float>(rt.height);
  const float lw = static_cast<float>(l.width), lh = static_cast<float>(l.height);
  const auto map = [&](float v, float to, float from) { return scale ? v * to / from : v; };
  // Low edges round down and high edges up, so partly covered pixels stay inside. Going from 640
  // to 1000 wide, x 1 with width 1 spans 1.5625 to 3.125 and becomes 1 to 4.
  const auto x0 = static_cast<int64_t>(std::floor(map(static_cast<float>(r.x), rw, lw)));
  const auto y0 = static_cast<int64_t>(std::floor(map(static_cast<float>(r.y), rh, lh)));
  const auto x1 = static_cast<int64_t>(std::ceil(map(static_cast<float>(int64_t{r.x} + r.width), rw, lw)));
  const auto y1 = static_cast<int64_t>(std::ceil(map(static_cast<float>(int64_t{r.y} + r.height), rh, lh)));
  const int64_t cx = std::clamp<int64_t>(x0, 0, rt.width), cy = std::clamp<int64_t>(y0, 0, rt.height);
  // A rectangle left of the target ends before cx and gives 0; one to the right has both edges at
  // rt.width and also gives 0.
  const int64_t width = x1 < cx ? 0 : std::min<int64_t>(x1, rt.width) - cx;
  const int64_t height = y1 < cy ? 0 : std::min<int64_t>(y1, rt.height) - cy;
  return {static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(std::max<int64_t>(width, 0)),
          static_cast<int32_t>(std::max<int64_t>(height, 0))};
}

LogicalRenderState map_logical_render_state(const RenderMappingInput& in) {
  if (in.policy == kPolicyNone) return {in.logicalViewport, in.logicalScissor};
  const Chosen chosen = choose_ranges(in);
  webgpu::Viewport v = in.logicalViewport;
  // The chosen rectangle is measured from this origin, so the viewport must move by the same
  // amount to stay aligned with it.
  v.left -= static_cast<float>(chosen.originX);
  v.top -= static_cast<float>(chosen.originY);
  return {scaled_viewport(v, in), scale_logical_scissor_rect(chosen.rect, in.policy, in.logical, in.render)};
}

bool viewport_differs(const webgpu::Viewport& a, const webgpu::Viewport& b) {
  const float x[6] = {a.left, a.top, a.width, a.height, a.znear, a.zfar};
  const float y[6] = {b.left, b.top, b.width, b.height, b.znear, b.zfar};
  for (int i = 0; i < 6; ++i) {
    if (x[i] < y[i] || x[i] > y[i]) return true;
  }
  return false;
}

gfx::TargetSize logical_fb_size() {
  // Offscreen, the logical size equals the render size, so the scale factors are 1.
  if (gfx::is_offscreen()) return gfx::get_render_target_size();
  const auto [width, height] = webgpu::window_hooks().configured_fb_size();
  return {width, height};
}

LogicalRenderState map_logical_render_state() { return map_logical_render_state(current_input()); }

webgpu::Viewport map_logical_viewport(const webgpu::Viewport& viewport) {
  // Scales only; the scissor box offset plays no part here, unlike in map_logical_render_state.
  return scaled_viewport(viewport, current_input());
}

gfx::ClipRect map_logical_scissor(const gfx::ClipRect& scissor) {
  const RenderMappingInput in = current_input();
  // Returns the rectangle unclamped when a size is zero, a case that scale_logical_scissor_rect
  // would clamp.
  if (!scaling_applies(in.policy, in.logical, in.render)) return scissor;
  return scale_logical_scissor_rect(scissor, in.policy, in.logical, in.render);
}

void set_logical_viewport(const webgpu::Viewport& viewport) {
  // Compared before the store. A changed logical viewport marks the state dirty even if its mapped
  // form comes out the same.
  if (viewport_differs(viewport, g_gxState.logicalViewport)) g_gxState.stateDirty = true;
  g_gxState.logicalViewport = viewport;
  apply_mapping();
}

void set_logical_scissor(const gfx::ClipRect& scissor) {
  g_gxState.logicalScissor = scissor;
  apply_mapping();
}

void set_render_viewport(const webgpu::Viewport& viewport) {
  if (!viewport_differs(viewport, g_gxState.renderViewport)) return;
  // logicalViewport is left alone, so the next logical setter maps it again and replaces this
  // value.
  g_gxState.renderViewport = viewport;
  g_gxState.stateDirty = true;
  gfx::set_viewport(viewport);
}

void set_render_scissor(const gfx::ClipRect& scissor) {
  g_gxState.renderScissor = scissor;
  gfx::set_scissor(scissor);
}

void map_render_state(webgpu::Viewport& viewport, gfx::ClipRect& scissor) {
  const LogicalRenderState mapped = map_logical_render_state();
  viewport = mapped.viewport;
  scissor = mapped.scissor;
  GXState& state = g_gxState;
  // Has to run before the stores below, which overwrite the previous values it compares with.
  if (!(viewport == state.renderViewport) || std::memcmp(&scissor, &state.renderScissor, sizeof(scissor)) != 0) {
    state.stateDirty = true;
  }
  state.renderViewport = viewport;
  state.renderScissor = scissor;
}

void render_state(webgpu::Viewport& viewport, gfx::ClipRect& scissor) {
  viewport = g_gxState.renderViewport;
  scissor = g_gxState.renderScissor;
}

void restore_render_state(const webgpu::Viewport& viewport, const gfx::ClipRect& scissor) {
  g_gxState.renderViewport = viewport;
  g_gxState.renderScissor = scissor;
  g_gxState.stateDirty = true;
}
}  // namespace tessera::gx
