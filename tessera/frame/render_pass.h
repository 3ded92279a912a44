// The recorded form of a frame: render passes holding viewport, scissor and draw commands.
#pragma once

#include <webgpu/webgpu.h>

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "tessera/frame/copy_requests.h"
#include "tessera/frame/draw_records.h"
#include "tessera/frame/staging.h"
#include "tessera/frame/texture.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_refs.h"

namespace tessera::gx {
struct DrawEncodeState;
}  // namespace tessera::gx

namespace tessera::gfx {
enum class CommandType : uint32_t { SetViewport = 0, SetScissor = 1, Draw = 2, DebugMarker = 3 };
const char* command_type_name(CommandType type);

struct DrawCommand {
  ShaderType shaderType;
  union {
    clear::DrawData clear;
    gx::DrawData gx;
  };
};

struct Command {
  CommandType type;
  union {
    webgpu::Viewport viewport;
    ClipRect scissor;
    DrawCommand draw;
  } data;
};
static_assert(std::is_trivially_copyable_v<Command>);

inline constexpr uint32_t kNoRenderPass = 0xFFFFFFFF;

struct RenderPass {
  webgpu::Ref<WGPUTextureView> colorView;
  webgpu::Ref<WGPUTextureView> resolveView;
  webgpu::Ref<WGPUTextureView> depthView;
  webgpu::Ref<WGPUTexture> copySourceTexture;
  webgpu::Ref<WGPUTextureView> copySourceView;
  webgpu::Ref<WGPUTextureView> depthSourceView;
  WGPUExtent3D targetSize{0, 1, 1};
  uint32_t sampleCount = 1;
  std::shared_ptr<TextureRef> resolveTarget;
  std::shared_ptr<TextureRef> resolveSnapshot;
  uint32_t resolveFormat = 6;  // GX_TF_RGBA8
  ClipRect resolveRect{};
  int32_t snapshotOriginX = 0, snapshotOriginY = 0;
  uint32_t snapshotWidth = 0, snapshotHeight = 0;
  float resolveOffsetX = 0, resolveOffsetY = 0;
  float resolveExtentX = 0, resolveExtentY = 0;
  Range resolveUniform{};
  std::array<uint32_t, 3> vfilter{0, 64, 0};
  Vec4 clearColor{0, 0, 0, 0};
  float clearDepth = 0;
  std::vector<Command> commands;
  bool clearColorOnLoad = true;
  bool clearDepthOnLoad = true;
  bool persistent = false;
  bool resolveMipmap = false;
  bool resolveFiltered = false;
  bool resolveOpaqueAlpha = false;
  bool resolveNeedsConversion = false;
  bool resolveNeedsBlit = false;
  bool resolveLinear = false;
  bool resolveSnapshotUsed = false;
  // Run before this pass is encoded.
  std::vector<tex_palette_conv::ConvRequest> paletteConversions;

  // Takes a reference to each of `other`'s six target handles and its size and sample count.
  void share_targets(const RenderPass& other);
};

extern std::vector<RenderPass> g_renderPasses;
extern uint32_t g_currentRenderPass;
extern webgpu::Viewport g_cachedViewport;
extern ClipRect g_cachedScissor;
extern uint32_t g_drawCallCount;
extern uint32_t g_mergedDrawCallCount;

// Appends the pass, giving it a pooled command list when it has none; the caller sets the current pass.
RenderPass* push_render_pass(RenderPass pass);
// Returns the pass's command list to the pool (at most 32 kept).
void release_render_pass(RenderPass& pass);
size_t pooled_command_lists();
// Append to the current pass only on change; the caches follow every request.
void set_viewport(const webgpu::Viewport& viewport);
void set_scissor(const ClipRect& scissor);
// Appends to the current pass, or drops the command with a warning when there is none.
void push_command(const Command& command);
// Every new pass starts with the cached viewport and scissor.
void push_viewport_and_scissor();
// Draw commands; both count in the batch's draw calls, also when dropped. A clear pushed with an empty uniform
// range gets its depth uniform here (which may split the batch).
void push_draw_command(const gx::DrawData& draw);
void push_draw_command(clear::DrawData draw);
// The GX draw that ends the current pass, which the next draw may extend; null when the last command is anything else.
gx::DrawData* get_last_draw_command();
uint64_t pipeline_ref(const clear::PipelineConfig& config);
const char* render_pass_label(uint32_t index);

// What encoding gives WebGPU: the depth range reversed, the scissor clipped to the target.
struct ViewportArgs {
  float x, y, width, height, minDepth, maxDepth;
};
ViewportArgs encoded_viewport(const webgpu::Viewport& viewport);
struct ScissorArgs {
  uint32_t x, y, width, height;
  bool operator==(const ScissorArgs&) const = default;
};
ScissorArgs clipped_scissor(const ClipRect& scissor, WGPUExtent3D target);
// Inside the pass's render pass; `slot` 0 to 2 draws GX draws with their interpolated uniforms.
void encode_command(WGPURenderPassEncoder encoder, const Command& command, const RenderPass& pass,
                    gx::DrawEncodeState& state, int slot);
}  // namespace tessera::gfx
