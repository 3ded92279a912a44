// Debug annotations, render-pixel values and the safe area.
#include "tessera/gx/gx_extension.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tessera/core/logging.h"
#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"

using namespace tessera;
using namespace tessera::gx;

namespace {
// Sends debug labels and render-pixel viewport and scissor values through the FIFO as extension
// commands, and stores a render-pixel copy source directly in the shared state. The functions that
// derive values from the logical viewport and scissor drain the FIFO first, so the state they map
// includes the commands queued so far. Their results go out through the same setters that callers
// use.
constexpr Module Log{"tessera::gx"};

// Writes a 16-bit length and then the bytes without a terminator. A null label becomes length 0
// with no bytes.
void GXWriteString(const char* label) {
  size_t length = label == nullptr ? 0 : std::strlen(label);
  if (length > 0xFFFF) {
    Log.warn("Debug marker size over u16 max, truncating");
    length = 0xFFFF;
  }
  fifo::put_u16(static_cast<uint16_t>(length));
  if (length != 0) fifo::put_bytes(label, static_cast<uint32_t>(length));
}

// A negative scissor value cast directly would wrap to a huge unsigned number.
uint32_t non_negative(int32_t value) { return static_cast<uint32_t>(std::max(value, 0)); }

void send_render_values(const LogicalRenderState& s) {
  GXSetViewportRender(s.viewport.left, s.viewport.top, s.viewport.width, s.viewport.height, s.viewport.znear,
                      s.viewport.zfar);
  GXSetScissorRender(non_negative(s.scissor.x), non_negative(s.scissor.y), non_negative(s.scissor.width),
                     non_negative(s.scissor.height));
}
}  // namespace

void GXPushDebugGroup(const char* label) {
  write_extension(tessera_cmd::PushDebugGroup);
  GXWriteString(label);
}
void GXPopDebugGroup() { write_extension(tessera_cmd::PopDebugGroup); }
void GXInsertDebugMarker(const char* label) {
  write_extension(tessera_cmd::InsertDebugMarker);
  GXWriteString(label);
}

void GXSetViewportRender(float left, float top, float width, float height, float nearZ, float farZ) {
  write_extension(tessera_cmd::SetRenderViewport);
  for (float v : {left, top, width, height, nearZ, farZ}) fifo::put_f32(v);
}

void GXSetScissorRender(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  write_extension(tessera_cmd::SetRenderScissor);
  for (uint32_t v : {x, y, width, height}) fifo::put_u32(v);
}

void GXRestoreViewportScissorRender() {
  fifo::drain();
  send_render_values(map_logical_render_state());
}

void GXSetViewportScissorRenderSafeArea(float aspect) {
  const gfx::TargetSize r = gfx::get_render_target_size();
  // The negated comparison also rejects a NaN aspect. An empty target would cause divisions by
  // zero below.
  if (r.width == 0 || r.height == 0 || !(aspect > 0)) return;
  fifo::drain();
  const LogicalRenderState s = map_logical_render_state();
  const float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
  float ox = 0, oy = 0, sw = w, sh = h;
  // A target wider than the aspect gets side bars: 1920x1080 at 4:3 gives sw = 1440 and ox = 240.
  // A narrower one gets bars above and below.
  if (w / h > aspect) {
    ox = (w - aspect * h) * 0.5f;
    sw = aspect * h;
  } else if (w / h < aspect) {
    oy = (h - w / aspect) * 0.5f;
    sh = w / aspect;
  }
  const float sx = sw / w, sy = sh / h;
  LogicalRenderState out;
  out.viewport = {s.viewport.left * sx + ox, s.viewport.top * sy + oy, s.viewport.width * sx,
                  s.viewport.height * sy, s.viewport.znear, s.viewport.zfar};
  // Near edges round down and far edges round up, so partly covered pixels stay inside the
  // scissor.
  const auto x0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(s.scissor.x * sx + ox)), 0, r.width);
  const auto y0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(s.scissor.y * sy + oy)), 0, r.height);
  const auto x1 = static_cast<int64_t>(std::ceil((s.scissor.x + s.scissor.width) * sx + ox));
  const auto y1 = static_cast<int64_t>(std::ceil((s.scissor.y + s.scissor.height) * sy + oy));
  // The extent is measured from the clamped near edge, so a rectangle wholly outside the target
  // ends with size 0 and not a negative one.
  out.scissor = {static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                 static_cast<int32_t>(x1 < x0 ? 0 : std::min<int64_t>(x1, r.width) - x0),
                 static_cast<int32_t>(y1 < y0 ? 0 : std::min<int64_t>(y1, r.height) - y0)};
  send_render_values(out);
}

void GXSetTexCopySrcRender(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  g_gxState.texCopySrc = {left, top, width, height};
  g_gxState.texCopySrcRenderPixels = true;
}
