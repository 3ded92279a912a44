// The EFB copies: the display copy that becomes the presented picture, and texture copies into pooled GPU
// textures registered under their guest destination.
#include <algorithm>
#include <array>

#include "tessera/copies/copy_mapping.h"
#include "tessera/copies/copy_texture_pool.h"
#include "tessera/copies/copy_textures.h"
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/copies/tex_copy_conv.h"
#include "tessera/core/capped_warning.h"
#include "tessera/core/config.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/common.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/render_pass.h"
#include "tessera/frame/render_target_size.h"
#include "tessera/frame/texture_size_limit.h"
#include "tessera/gx/gx_commands.h"
#include "tessera/gx/gx_copy.h"
#include "tessera/gx/gx_state.h"
#include "tessera/gx/render_target_mapping.h"
#include "tessera/textures/GXTexture.h"

using namespace tessera;
using namespace tessera::gx;

namespace {
// Makes the guest's EFB copies. Both copy functions drain the buffered commands, read the copy
// settings from g_gxState, size a target texture, fill a request through copy_request and pass it
// to gfx::resolve_pass together with the clear settings. The display copy keeps one texture in the
// shared state; texture copies are cached by address, size and format and also registered by
// address alone. GXDestroyCopyTex drops a pending read-back at once and queues the eviction of the
// texture.
constexpr Module Log{"tessera::gx"};
constexpr uint32_t kPixelFormatRgba6Z24 = 1;
constexpr uint32_t kCopyFormatRgba8 = 6;

// Weights are in 64ths for the previous, current and next row, so the default 0, 64, 0 passes the
// current row through unchanged.
std::array<uint32_t, 3> filter_weights(bool display) {
  const GXState& g = g_gxState;
  std::array<uint32_t, 3> weights{0, 64, 0};
  if (g.copyVerticalFilterEnabled == 1) {
    const auto& c = g.copyVerticalFilter;
    // Seven taps fold into three rows as two, three and two. Taps 8, 8, 10, 12, 10, 8, 8 give 16,
    // 32, 16, and their sum of 64 keeps the brightness.
    weights = {uint32_t{c[0]} + c[1], uint32_t{c[2]} + c[3] + c[4], uint32_t{c[5]} + c[6]};
  }
  // The whole sum moves to the current row: rows no longer blend, but any brightening or darkening
  // in the weights stays.
  if (display && g_config.disableCopyFilter) weights = {0, weights[0] + weights[1] + weights[2], 0};
  return weights;
}

// What both copies fill alike; weights must outlive the request. Alpha is cleared only where the EFB has alpha.
gfx::ResolveRequest copy_request(std::shared_ptr<gfx::TextureRef> target, const gfx::ClipRect& rect, bool clear,
                                 uint32_t format, const std::array<uint32_t, 3>& weights) {
  const GXState& g = g_gxState;
  gfx::ResolveRequest request;
  request.target = std::move(target);
  request.rect = rect;
  request.format = format;
  request.vfilter = &weights;
  request.clampTop = (g.copyClamp & 1) != 0;
  request.clampBottom = (g.copyClamp & 2) != 0;
  if (clear) {
    request.clearColor = g.colorUpdate;
    request.clearAlpha = g.alphaUpdate && g.pixelFormat == kPixelFormatRgba6Z24;
    request.clearDepth = g.depthUpdate;
    request.clearColorValue = g.clearColor;
  } else {
    request.clearColorValue = {0, 0, 0, 1};
  }
  // Host depth runs backwards from guest depth: a clear depth of 0 becomes 1.0. The cap is the
  // largest float below 1, so 0xFFFFFF and anything above it give 2^-24 and never 0.
  request.clearDepthValue = 1.0f - std::min(static_cast<float>(g.clearDepth) * 0x1p-24f, 0.99999994f);
  return request;
}

// A depth copy reads the EFB's depth through its conversion, which some depth formats lack and which reads no
// multisampled target: such a copy is refused.
bool depth_copy_possible(uint32_t format) {
  if (!gfx::is_depth_copy_format(format)) return true;
  const bool convertible = gfx::tex_copy_conv::needs_conversion(format);
  if (convertible && gfx::get_sample_count() == 1) return true;
  // One cap is shared by all refused formats, since the static belongs to the function.
  static WarningCap cap{"depth copies that cannot be made"};
  warn_capped(Log, cap, "GXCopyTex: refusing a depth copy in format 0x{:X}: {}", format,
              convertible ? "the EFB is multisampled" : "the format has no depth conversion");
  return false;
}

// Both copies read g_gxState right after this, so commands still buffered have to take effect
// first.
void drain_pending() {
  if (fifo::get_buffer_size() != 0) fifo::drain();
}

// The EFB alpha becomes the constant destination alpha before it is copied.
void clear_to_destination_alpha() {
  const GXState& g = g_gxState;
  // The sample count is part of the pipeline because WebGPU requires a pipeline to match the pass
  // it draws in.
  const gfx::clear::PipelineConfig config = gfx::clear::pipeline_config(gfx::get_sample_count(), false, true, false);
  gfx::push_draw_command(gfx::clear::DrawData{gfx::pipeline_ref(config), {}, {0, 0, 0, g.dstAlpha / 255.0}, 0,
                                              false, {}});
}

}  // namespace

void GXCopyDisp(void* destination, bool clear) {
  drain_pending();
  GXState& g = g_gxState;
  const gfx::ClipRect source = map_logical_scissor({static_cast<int32_t>(g.dispCopySrc[0]),
                                                    static_cast<int32_t>(g.dispCopySrc[1]),
                                                    static_cast<int32_t>(g.dispCopySrc[2]),
                                                    static_cast<int32_t>(g.dispCopySrc[3])});
  // A destination size of 0 falls back to the source size, and the outer maximum keeps the texture
  // at least one pixel wide.
  uint32_t width = std::max<uint32_t>(g.dispCopyDstWidth != 0 ? g.dispCopyDstWidth : std::max(source.width, 0), 1);
  uint32_t height =
      std::max<uint32_t>(g.dispCopyDstHeight != 0 ? g.dispCopyDstHeight : std::max(source.height, 0), 1);
  if (const CopyMapping m = copy_mapping(); m.mapped) {
    width = map_copy_length(width, m.render.width, m.logical.width);
    height = map_copy_length(height, m.render.height, m.logical.height);
  }
  // A refused size ends the copy before any state changes: the earlier display texture stays, and
  // the clear is not made either, as it travels with the request.
  if (!gfx::texture_size_admissible("GXCopyDisp", width, height)) return;
  // The texture is reused from copy to copy and replaced only when the size changes.
  if (g.displayCopyTexture == nullptr || g.displayCopySize != std::array<uint32_t, 2>{width, height}) {
    g.displayCopyTexture = gfx::new_render_texture(width, height, kCopyFormatRgba8, "Display Copy");
    g.displayCopySize = {width, height};
  }
  const std::array<uint32_t, 3> weights = filter_weights(true);
  gfx::ResolveRequest request = copy_request(g.displayCopyTexture, source, clear, kCopyFormatRgba8, weights);
  // Render rows per logical source row: 480 logical rows mapped to 960 give 2. The maximum avoids
  // a division by zero.
  request.scale = static_cast<float>(source.height) / static_cast<float>(std::max<uint32_t>(g.dispCopySrc[3], 1));
  gfx::resolve_pass(request);
  set_display_copy_present_source();
}

void GXCopyTex(void* destination, bool clear) {
  drain_pending();
  GXState& g = g_gxState;
  const gfx::ClipRect src = g.texCopySrc;
  const CopyMapping m = copy_mapping();
  // A render-pixel source is taken as it stands.
  const TexCopySource source = map_tex_copy_source(src, {m.mapped && !g.texCopySrcRenderPixels, m.logical, m.render});
  const gfx::ClipRect rect = source.rect;
  const Vec4 sourceRect = source.sourceRect;
  // The key holds the size the guest asked for, not the render size, so a lookup does not depend
  // on the current mapping.
  const uint32_t keyWidth = std::max<uint32_t>(g.texCopyDstWidth, 1);
  const uint32_t keyHeight = std::max<uint32_t>(g.texCopyDstHeight, 1);
  uint32_t width = keyWidth, height = keyHeight;
  if (m.mapped) {
    width = map_copy_length(keyWidth, m.render.width, m.logical.width);
    height = map_copy_length(keyHeight, m.render.height, m.logical.height);
  }
  if (!gfx::texture_size_admissible("GXCopyTex", width, height)) return;
  const uint32_t format = g.texCopyFormat;
  if (!depth_copy_possible(format)) return;
  const GXState::CopyTextureKey key{destination, keyWidth, keyHeight, format};
  // New contents at an address make copies of another size or format there stale. A 32x32 copy
  // over a former 64x64 one drops the larger entry, which leaves at most one key per address.
  std::erase_if(g.copyTextureCache,
                [&](const auto& entry) { return entry.first.address == destination && !(entry.first == key); });
  auto [it, inserted] = g.copyTextureCache.try_emplace(key);
  CopyTextureRef& entry = it->second;
  if (inserted) entry.texture = acquire_copy_texture(key, width, height, format);

  // A texture that a recorded draw samples in this frame is never overwritten.
  const uint32_t frame = gfx::current_frame();
  const bool sampledThisFrame = entry.sampled == 1 && entry.lastSampledFrame == frame;
  // The size can differ although the key matches, because the key ignores the mapping: a 320-wide
  // copy may need 640 pixels at one render size and 960 at another.
  if (sampledThisFrame || entry.texture == nullptr || entry.texture->size.width != width ||
      entry.texture->size.height != height) {
    // Only the copy history carries over, since the persistence test below depends on it; the
    // sampling marks belonged to the old texture.
    CopyTextureRef fresh;
    fresh.copyCount = entry.copyCount;
    fresh.lastCopyFrame = entry.lastCopyFrame;
    entry = std::move(fresh);
    // Dropped first so that the pool may hand back the texture when nothing else holds it.
    entry.texture = acquire_copy_texture(key, width, height, format);
  }

  const bool depthFormat = gfx::is_depth_copy_format(format);
  // 0xFFFFFFFF stands for no constant alpha. The draw has to be pushed before resolve_pass, or the
  // copy would still hold the old alpha.
  if (g.alphaUpdate && g.pixelFormat == kPixelFormatRgba6Z24 && g.dstAlpha != 0xFFFFFFFF) {
    clear_to_destination_alpha();
  }
  // Texture copies keep the guest's filter even when disableCopyFilter is set.
  const std::array<uint32_t, 3> weights = filter_weights(false);
  gfx::ResolveRequest request = copy_request(entry.texture, rect, clear, format, weights);
  // The request holds pointers to this rectangle and to the weights, so both locals have to live
  // until resolve_pass returns.
  request.sourceRect = &sourceRect;
  request.mipmap = g.texCopyMipmap != 0;
  request.opaqueAlpha = g.pixelFormat != kPixelFormatRgba6Z24 && !depthFormat;
  request.scale = sourceRect.w / static_cast<float>(std::max(src.height, 1));
  // True for a first copy or one after a gap: last made in frame 10, a copy in frame 11 is not
  // persistent, one in frame 12 is. It has to be computed before the count and frame are updated
  // below.
  request.persistent = (entry.copyCount == 0 || frame - entry.lastCopyFrame >= 2) && !depthFormat;
  gfx::resolve_pass(request);

  ++entry.copyCount;
  entry.lastCopyFrame = frame;
  entry.width = keyWidth;
  entry.height = keyHeight;
  entry.format = format;
  // The byte size is that of the guest's texture at its requested size, base level only, even for
  // a mipmapped copy.
  entry.byteSize = GXGetTexBufferSize(static_cast<uint16_t>(keyWidth), static_cast<uint16_t>(keyHeight), format,
                                      false, 0);
  notify_copy_texture_created();
  // Registered once size, format and byte count are filled in, replacing what an earlier copy left
  // under this address.
  g.copyTextures[destination] = entry;
  note_copy_texture_made(destination);
  // Guest RAM takes the requested size, so the key size is passed here although the texture may be
  // larger.
  gfx::efb_ram::schedule(destination, keyWidth, keyHeight, format, entry.texture);
}

void GXDestroyCopyTex(const void* destination) {
  if (destination == nullptr) return;
  // The destination was written meanwhile: a read-back on its way there must not land over that, so it is dropped
  // now, on the writing thread; the copy texture goes in command order.
  tessera::gfx::efb_ram::invalidate_destination(destination);
  // The address is the operand of this command and has to follow it directly. Going through the
  // FIFO keeps the texture available to draws queued earlier.
  write_extension(tessera_cmd::EvictCopyTexture);
  fifo::put_u64(reinterpret_cast<uintptr_t>(destination));
}
