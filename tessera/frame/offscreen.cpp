// Offscreen targets and EFB resolves: switching the recording target, and copies that end a pass.
#include "tessera/frame/offscreen.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "tessera/core/cache_budget.h"
#include "tessera/core/logging.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/common.h"
#include "tessera/frame/copy_hooks.h"
#include "tessera/frame/resolve_geometry.h"
#include "tessera/frame/staging.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx {
// Switches recording between the EFB and offscreen targets, and ends passes with a copy into a
// texture. Going offscreen sets an unfinished EFB pass aside and pushes a pass on targets cached
// by size; coming back pushes the EFB pass again with its viewport and scissor. A resolve stores
// the copy's geometry, uniform and snapshot in the current pass and opens the next pass on the
// same targets; encode_resolve later turns that stored data into GPU commands. All of this works
// on g_renderPasses, and g_currentRenderPass must be advanced after every push.
std::optional<RenderPass> g_suspendedEfbPass;

namespace {
constexpr Module Log{"tessera::gfx"};
// Stands in when a request carries no filter. A request that passes these same values counts as
// unfiltered too.
constexpr std::array<uint32_t, 3> kIdentityFilter{0, 64, 0};
constexpr uint64_t kCopyUniformBytes = 48;
// Copies in these formats read the pass's depth view instead of its colour, and do not go through
// a snapshot.
constexpr uint32_t kDepthCopyFormats[] = {0x11, 0x13, 0x16, 0x30, 0x39, 0x3A, 0x3C};
constexpr uint32_t kSnapshotGxFormat = 6;

// The colour and depth targets of one size, evicted together. A higher lastUse, taken from
// g_offscreenUses, means more recent use.
struct OffscreenCacheEntry {
  std::shared_ptr<TextureRef> color;
  std::shared_ptr<TextureRef> depth;
  uint64_t lastUse = 0;
};

std::atomic<bool> g_inOffscreen{false};
// Keyed by width << 32 | height.
std::unordered_map<uint64_t, OffscreenCacheEntry> g_offscreenCache;
uint64_t g_offscreenUses = 0;
// The EFB's viewport and scissor while recording is offscreen, restored by end_offscreen.
webgpu::Viewport g_suspendedEfbViewport{};
ClipRect g_suspendedEfbScissor{};
// One texture per staging buffer, shared by the resolves of a batch. Sharing works because
// encode_resolve fills the texture and records its reader before the next resolve overwrites it.
std::array<std::shared_ptr<TextureRef>, kStagingBufferCount> g_resolveSourceSnapshotPools;
// Indexes the pool above unchecked, so it must stay below kStagingBufferCount.
uint64_t g_recordingSnapshotSlot = 0;

// Least recently used sizes go first; a pass recorded on their targets holds its own references to them.
void TrimOffscreenCache(uint64_t inUse) {
  // Both vectors are filled in the same order, so a victim's index also finds its key. The entry
  // in use is flagged apart from the rest, because OffscreenTargets looks it up again after
  // trimming.
  std::vector<LruCandidate> candidates;
  std::vector<uint64_t> keys;
  for (const auto& [key, entry] : g_offscreenCache) {
    candidates.push_back(
        {entry.lastUse, texture_bytes(*entry.color) + texture_bytes(*entry.depth), nullptr, key != inUse});
    keys.push_back(key);
  }
  for (const size_t victim : pick_lru_victims(candidates, cache_budgets().offscreenTargets)) {
    g_offscreenCache.erase(keys[victim]);
  }
}

// The returned reference points into the cache and holds only until its entry is erased, so
// callers take their own shares at once. Only a miss trims, since a hit does not grow the cache.
const OffscreenCacheEntry& OffscreenTargets(uint32_t width, uint32_t height) {
  // Width is widened before the shift, as shifting a 32-bit value by 32 is undefined. 640x480
  // gives 0x280000001E0.
  const uint64_t key = uint64_t{width} << 32 | height;
  auto found = g_offscreenCache.find(key);
  if (found != g_offscreenCache.end()) {
    found->second.lastUse = ++g_offscreenUses;
    return found->second;
  }
  OffscreenCacheEntry entry;
  entry.lastUse = ++g_offscreenUses;
  entry.color = new_texture_ref(width, height, 1, kGpuFormatData, webgpu::g_graphicsConfig.surfaceConfig.format,
                                WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment,
                                false, "Offscreen Color");
  entry.depth = new_texture_ref(width, height, 1, kGpuFormatData, webgpu::g_graphicsConfig.depthFormat,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding, false,
                                "Offscreen Depth");
  g_offscreenCache.emplace(key, std::move(entry));
  TrimOffscreenCache(key);
  return g_offscreenCache.at(key);
}

// The batch's snapshot texture, grown when it is smaller than `width` x `height`.
std::shared_ptr<TextureRef> SnapshotTexture(uint32_t width, uint32_t height) {
  std::shared_ptr<TextureRef>& slot = g_resolveSourceSnapshotPools[g_recordingSnapshotSlot];
  const WGPUTextureFormat format = webgpu::g_graphicsConfig.surfaceConfig.format;
  if (slot != nullptr && slot->size.width >= width && slot->size.height >= height && slot->format == format) {
    return slot;
  }
  // Each side grows separately: a 640x100 texture asked for 200x480 becomes 640x480, so
  // alternating shapes soon stop reallocating. Passes recorded earlier keep the texture they were
  // given.
  if (slot != nullptr) {
    width = std::max(width, slot->size.width);
    height = std::max(height, slot->size.height);
  }
  slot = new_texture_ref(width, height, 1, kSnapshotGxFormat, format,
                         WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding, true,
                         "GX Copy Source Snapshot");
  return slot;
}

// A negative coordinate would turn into a huge unsigned origin, so callers pass positions already
// clamped to the texture.
WGPUTexelCopyTextureInfo CopyPoint(WGPUTexture texture, int32_t x, int32_t y) {
  WGPUTexelCopyTextureInfo point = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  point.texture = texture;
  point.origin = WGPUOrigin3D{static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0};
  return point;
}
}  // namespace

bool is_depth_copy_format(uint32_t format) {
  return std::find(std::begin(kDepthCopyFormats), std::end(kDepthCopyFormats), format) != std::end(kDepthCopyFormats);
}

void set_efb_targets(RenderPass& pass) {
  using View = webgpu::Ref<WGPUTextureView>;
  const bool multisampled = webgpu::g_graphicsConfig.sampleCount > 1;
  const webgpu::TextureWithSampler& copySource = webgpu::present_source();
  pass.colorView = View::share(webgpu::g_frameBuffer.view);
  // WebGPU accepts a resolve view only beside a multisampled colour attachment, so it stays empty
  // at one sample.
  pass.resolveView = multisampled ? View::share(webgpu::g_frameBufferResolved.view) : View();
  pass.depthView = View::share(webgpu::g_depthBuffer.view);
  pass.copySourceTexture = webgpu::Ref<WGPUTexture>::share(copySource.texture);
  pass.copySourceView = View::share(copySource.view);
  // Depth is read from the depth buffer itself, which keeps the EFB's sample count; encode_resolve
  // therefore stops on a depth copy from a multisampled pass.
  pass.depthSourceView = View::share(webgpu::g_depthBuffer.view);
  pass.targetSize = webgpu::g_frameBuffer.size;
  pass.sampleCount = webgpu::g_graphicsConfig.sampleCount;
}

bool is_offscreen() { return g_inOffscreen; }

void set_recording_snapshot_slot(uint64_t slot) { g_recordingSnapshotSlot = slot; }

// Called again while already offscreen, it only moves on to new targets: the EFB pass, viewport
// and scissor saved on the way in are kept for end_offscreen.
void begin_offscreen(uint32_t width, uint32_t height) {
  using View = webgpu::Ref<WGPUTextureView>;
  if (!g_inOffscreen && g_currentRenderPass < g_renderPasses.size()) {
    // A pass with a resolve target has been finished by resolve_pass and must stay in the list to
    // be encoded. Only one still open is taken out to be resumed.
    if (g_renderPasses[g_currentRenderPass].resolveTarget == nullptr) {
      g_suspendedEfbBytes = staging_usage();
      g_suspendedEfbPass = std::move(g_renderPasses[g_currentRenderPass]);
      // Removes the moved-from element and steps the index back, so that the push and increment
      // below put the offscreen pass in its place. Starting from index 0, that increment undoes
      // the decrement.
      g_renderPasses.erase(g_renderPasses.begin() + g_currentRenderPass);
      --g_currentRenderPass;
    }
  }
  if (!g_inOffscreen) {
    g_suspendedEfbViewport = g_cachedViewport;
    g_suspendedEfbScissor = g_cachedScissor;
  }
  const OffscreenCacheEntry& targets = OffscreenTargets(width, height);
  RenderPass pass;
  // The pass holds shares of the views and texture, so a later eviction of this size does not free
  // what it draws to.
  pass.colorView = View::share(targets.color->sampledView);
  pass.depthView = View::share(targets.depth->sampledView);
  pass.copySourceTexture = webgpu::Ref<WGPUTexture>::share(targets.color->texture);
  pass.copySourceView = View::share(targets.color->sampledView);
  pass.depthSourceView = View::share(targets.depth->sampledView);
  pass.targetSize = WGPUExtent3D{width, height, 1};
  pass.sampleCount = 1;
  push_render_pass(std::move(pass));
  ++g_currentRenderPass;
  g_inOffscreen = true;
  g_cachedViewport = webgpu::Viewport{0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1};
  g_cachedScissor = ClipRect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  push_viewport_and_scissor();
}

void end_offscreen() {
  g_inOffscreen = false;
  if (g_suspendedEfbPass) {
    // The pass returns behind the offscreen ones with everything it had recorded, including draws
    // made before the switch.
    push_render_pass(std::move(*g_suspendedEfbPass));
    g_suspendedEfbPass.reset();
  } else {
    RenderPass pass;
    // With nothing set aside, the earlier EFB passes remain in the list, so this one loads what
    // they drew instead of clearing it.
    pass.clearColorOnLoad = false;
    pass.clearDepthOnLoad = false;
    push_render_pass(std::move(pass));
  }
  ++g_currentRenderPass;
  // The fresh pass has no targets until here; a resumed one gets the current frame buffers again.
  set_efb_targets(g_renderPasses[g_currentRenderPass]);
  g_cachedViewport = g_suspendedEfbViewport;
  g_cachedScissor = g_suspendedEfbScissor;
  push_viewport_and_scissor();
}

// Clears the flag alone. Unlike end_offscreen it pushes no pass and restores neither viewport nor
// scissor.
void leave_offscreen() { g_inOffscreen = false; }

size_t offscreen_target_count() { return g_offscreenCache.size(); }

void clear_offscreen_cache() {
  g_offscreenCache.clear();
  // A pass recorded before keeps its own reference; a renderer started again must not reuse the old device's.
  g_resolveSourceSnapshotPools.fill(nullptr);
}

// Turns the current pass into one that ends in a copy and continues recording in a new pass on the
// same targets, with the requested clears applied there. Without an active pass or with an empty
// target the request is dropped with a warning.
void resolve_pass(const ResolveRequest& request) {
  if (g_currentRenderPass >= g_renderPasses.size()) {
    Log.warn("Dropping resolve pass without an active render pass");
    return;
  }
  // Has to precede the reference to the pass: if making room splits the batch, a reference taken
  // earlier would point into the old list.
  ensure_staging_space({0, 2 * staging_uniform_bytes(kCopyUniformBytes), 0, 0});
  RenderPass& pass = g_renderPasses[g_currentRenderPass];
  const auto width = static_cast<int32_t>(pass.targetSize.width);
  const auto height = static_cast<int32_t>(pass.targetSize.height);
  if (width <= 0 || height <= 0) {
    Log.warn("Dropping resolve pass with invalid target size {}x{}", width, height);
    return;
  }
  const ClipRect& r = request.rect;
  // A separate source rectangle lets the copy read fractional positions or another size than the
  // destination; without one, the source is the requested rectangle itself.
  const Vec4 source = request.sourceRect != nullptr
                          ? *request.sourceRect
                          : Vec4{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                 static_cast<float>(r.height)};
  const ClipRect rect = clamp_resolve_rect(r, width, height);
  const Vec4 src = clamp_resolve_source(source, static_cast<float>(width), static_cast<float>(height));

  // From here on the pass counts as finished, which begin_offscreen tests through this field.
  pass.resolveTarget = request.target;
  // Persistence is only ever switched on; a later request cannot take it away.
  pass.persistent = pass.persistent || request.persistent;
  pass.resolveRect = rect;
  pass.resolveOffsetX = src.x;
  pass.resolveOffsetY = src.y;
  pass.resolveExtentX = src.z;
  pass.resolveExtentY = src.w;
  pass.resolveFormat = request.format;
  pass.resolveMipmap = request.mipmap;
  pass.resolveOpaqueAlpha = request.opaqueAlpha;
  pass.vfilter = request.vfilter != nullptr ? *request.vfilter : kIdentityFilter;
  pass.resolveFiltered = pass.vfilter != kIdentityFilter;
  const TextureRef* target = request.target.get();
  // A plain texture copy moves texels unchanged, so everything that could call for more, such as
  // scaling, filtering, forced alpha or a mipmap, goes into this decision.
  pass.resolveNeedsBlit =
      resolve_needs_blit(target != nullptr, src, rect, request.opaqueAlpha, pass.resolveFiltered, request.mipmap,
                         target != nullptr ? target->size.width : 0, target != nullptr ? target->size.height : 0);
  // When conversion and blit are both set, encode_resolve converts and does not blit.
  pass.resolveNeedsConversion = copy_hooks().needs_conversion(request.format);
  // A mipmap request is always linear, while a blit is linear only without the vertical filter.
  pass.resolveLinear = request.mipmap || (pass.resolveNeedsBlit && !pass.resolveFiltered);

  // Only a colour copy that also clears something goes through a snapshot; others read the pass's
  // own targets.
  pass.resolveSnapshotUsed =
      !is_depth_copy_format(request.format) && (request.clearColor || request.clearAlpha || request.clearDepth);
  float readWidth = static_cast<float>(width), readHeight = static_cast<float>(height);
  Vec4 readSource = src;
  if (pass.resolveSnapshotUsed) {
    const SnapshotArea area =
        resolve_snapshot_area(src, pass.resolveNeedsConversion || pass.resolveNeedsBlit, pass.resolveLinear,
                              pass.resolveFiltered, width, height);
    pass.snapshotOriginX = area.x;
    pass.snapshotOriginY = area.y;
    pass.snapshotWidth = area.width;
    pass.snapshotHeight = area.height;
    pass.resolveSnapshot = SnapshotTexture(area.width, area.height);
    // The uniform needs the size of the texture being read. The pooled snapshot can be larger than
    // the area copied into it, so its real size is used, and the source moves by the area's
    // origin: x 110 with an area at 100 becomes 10.
    readWidth = static_cast<float>(pass.resolveSnapshot->size.width);
    readHeight = static_cast<float>(pass.resolveSnapshot->size.height);
    readSource.x -= static_cast<float>(area.x);
    readSource.y -= static_cast<float>(area.y);
  }
  const std::array<float, 12> block = copy_uniform_block(
      CopyUniformInput{readSource, pass.vfilter, pass.resolveFiltered, request.opaqueAlpha, request.scale,
                       request.clampTop, request.clampBottom},
      readWidth, readHeight);
  // The block is 12 floats, 48 bytes, the size kCopyUniformBytes stands for in the reservation
  // above; both must change together.
  pass.resolveUniform = push_uniform(block.data(), sizeof(block));

  const ResolveClears clears =
      fold_resolve_clears(rect, width, height, request.clearColor, request.clearAlpha, request.clearDepth);
  // Read out now because the push below can move the passes in memory, after which the reference
  // to this one must not be used.
  const uint32_t sampleCount = pass.sampleCount;
  RenderPass next;
  next.share_targets(pass);
  next.clearColor = request.clearColorValue;
  next.clearDepth = request.clearDepthValue;
  // A load operation clears a whole attachment or nothing, so a clear limited to part of the
  // target or to some channels cannot be done here.
  next.clearColorOnLoad = clears.colorOnLoad;
  next.clearDepthOnLoad = clears.depthOnLoad;
  push_render_pass(std::move(next));
  ++g_currentRenderPass;
  if (clears.clearDraw) {
    // What the load operation cannot clear is drawn, scissored unless it covers the target.
    const clear::PipelineConfig config =
        clear::pipeline_config(sampleCount, request.clearColor, request.clearAlpha, request.clearDepth);
    const Vec4& color = request.clearColorValue;
    push_draw_command(clear::DrawData{pipeline_ref(config), Range{}, {color.x, color.y, color.z, color.w},
                                      request.clearDepthValue, !clears.fullCover, rect});
  }
  // A new WebGPU pass starts with default viewport and scissor, so the current ones are recorded
  // again.
  push_viewport_and_scissor();
}

void queue_palette_conv(tex_palette_conv::ConvRequest request) {
  if (g_currentRenderPass >= g_renderPasses.size()) {
    Log.warn("Dropping palette conversion without an active render pass");
    return;
  }
  // Stored in the pass itself, so the conversion travels along when begin_offscreen sets that pass
  // aside.
  g_renderPasses[g_currentRenderPass].paletteConversions.push_back(std::move(request));
}

// Expects a pass prepared by resolve_pass and an encoder with no render pass open, since texture
// copies are not allowed inside one. It takes one of three routes: conversion, blit or plain copy.
void encode_resolve(WGPUCommandEncoder encoder, const RenderPass& pass) {
  const bool depth = is_depth_copy_format(pass.resolveFormat);
  WGPUTexture source = pass.copySourceTexture.get();
  WGPUTextureView view = depth ? pass.depthSourceView.get() : pass.copySourceView.get();
  int32_t originX = pass.resolveRect.x, originY = pass.resolveRect.y;
  // The snapshot copy is recorded first, then source, view and origin switch to it. A rectangle at
  // x 100 with a snapshot origin of 96 is read from x 4.
  if (pass.resolveSnapshotUsed && pass.resolveSnapshot != nullptr) {
    const WGPUTexelCopyTextureInfo from = CopyPoint(source, pass.snapshotOriginX, pass.snapshotOriginY);
    const WGPUTexelCopyTextureInfo to = CopyPoint(pass.resolveSnapshot->texture, 0, 0);
    const WGPUExtent3D size{pass.snapshotWidth, pass.snapshotHeight, 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &size);
    source = pass.resolveSnapshot->texture;
    view = pass.resolveSnapshot->sampledView;
    originX -= pass.snapshotOriginX;
    originY -= pass.snapshotOriginY;
  }
  if (depth && pass.sampleCount >= 2) Log.fatal("Depth tex copies from multisampled EFB targets are not supported");
  // The view and uniform already describe where to read, so the source texture and origin matter
  // only to the plain copy below.
  const tex_copy_conv::ConvRequest request{pass.resolveFormat,  view, pass.resolveUniform, pass.resolveTarget,
                                           pass.resolveLinear, pass.resolveOpaqueAlpha};
  if (pass.resolveNeedsConversion) {
    copy_hooks().convert_copy(encoder, request);
  } else if (pass.resolveNeedsBlit) {
    copy_hooks().blit_copy(encoder, request);
  } else {
    // Copies texels one to one into the target's top-left corner, which requires copy-compatible
    // formats and a target at least as large as the rectangle.
    const WGPUTexelCopyTextureInfo from = CopyPoint(source, originX, originY);
    const WGPUTexelCopyTextureInfo to = CopyPoint(pass.resolveTarget->texture, 0, 0);
    const WGPUExtent3D size{static_cast<uint32_t>(pass.resolveRect.width),
                            static_cast<uint32_t>(pass.resolveRect.height), 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &size);
  }
}
}  // namespace tessera::gfx
