// Offscreen targets, the EFB targets of a pass, and resolve passes (EFB copies that end a pass).
#pragma once

#include <webgpu/webgpu.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "tessera/frame/render_pass.h"

namespace tessera::gfx {
extern std::optional<RenderPass> g_suspendedEfbPass;

void set_efb_targets(RenderPass& pass);
bool is_offscreen();
// Recording moves to a cached colour and depth target of this size; the EFB pass is suspended.
void begin_offscreen(uint32_t width, uint32_t height);
void end_offscreen();
// Recording is back on the EFB without restoring anything (a frame thrown away).
void leave_offscreen();
// Sizes whose offscreen targets are cached.
size_t offscreen_target_count();
// Forgets the cached offscreen targets and the copy snapshots; shutdown and a target rebuild call it.
void clear_offscreen_cache();
// The snapshot slot of the batch being recorded (its staging buffer index).
void set_recording_snapshot_slot(uint64_t slot);

struct ResolveRequest {
  std::shared_ptr<TextureRef> target;
  ClipRect rect;
  bool clearColor = false;
  bool clearAlpha = false;
  bool clearDepth = false;
  Vec4 clearColorValue{0, 0, 0, 0};
  float clearDepthValue = 0;  // reversed range
  uint32_t format = 6;        // GXTexFmt
  const Vec4* sourceRect = nullptr;
  bool mipmap = false;
  const std::array<uint32_t, 3>* vfilter = nullptr;
  bool opaqueAlpha = false;
  float scale = 1;
  bool clampTop = false;
  bool clampBottom = false;
  bool persistent = false;
};
// Ends the current pass with a copy of `rect` into the target and continues in a new pass on the same targets.
void resolve_pass(const ResolveRequest& request);
// After the copied pass's render pass ended.
void encode_resolve(WGPUCommandEncoder encoder, const RenderPass& pass);
bool is_depth_copy_format(uint32_t format);
// Runs before the current pass is encoded; dropped with a warning when there is no current pass.
void queue_palette_conv(tex_palette_conv::ConvRequest request);
}  // namespace tessera::gfx
