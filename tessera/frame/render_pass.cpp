// Render passes and their commands: appending, command-list recycling, viewport and scissor caching, encoding.
#include "tessera/frame/render_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "tessera/core/logging.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/common.h"
#include "tessera/frame/gx_draw.h"
#include "tessera/frame/lifecycle_hooks.h"
#include "tessera/gpu/gpu.h"

namespace tessera::gfx {
// Records a frame as a list of render passes with their commands, and later turns each command
// into WebGPU calls. Draws and state changes are appended to the pass that g_currentRenderPass
// selects. The cached viewport and scissor outlive the passes, so a new pass must be given them
// through push_viewport_and_scissor before later changes can be filtered against the caches.
// Values are stored as requested and fitted to device and target limits only when encoded. Command
// storage circulates through a pool, the one piece of state here that a mutex guards.
std::vector<RenderPass> g_renderPasses;
uint32_t g_currentRenderPass = kNoRenderPass;
webgpu::Viewport g_cachedViewport{};
ClipRect g_cachedScissor{};
uint32_t g_drawCallCount = 0;
uint32_t g_mergedDrawCallCount = 0;

namespace {
constexpr Module Log{"tessera::gfx"};
constexpr size_t kCommandListPoolLimit = 32;

std::mutex g_commandListPoolMutex;
std::vector<std::vector<Command>> g_commandListPool;

constexpr const char* kRenderPassLabels[] = {
    "Render pass 0",  "Render pass 1",  "Render pass 2",  "Render pass 3", "Render pass 4",  "Render pass 5",
    "Render pass 6",  "Render pass 7",  "Render pass 8",  "Render pass 9", "Render pass 10", "Render pass 11",
    "Render pass 12", "Render pass 13", "Render pass 14", "Render pass 15"};

}  // namespace

// Only the targets, their size and the sample count are taken over. Clear flags, resolve settings
// and commands stay this pass's own.
void RenderPass::share_targets(const RenderPass& other) {
  colorView = webgpu::Ref<WGPUTextureView>::share(other.colorView.get());
  resolveView = webgpu::Ref<WGPUTextureView>::share(other.resolveView.get());
  depthView = webgpu::Ref<WGPUTextureView>::share(other.depthView.get());
  copySourceTexture = webgpu::Ref<WGPUTexture>::share(other.copySourceTexture.get());
  copySourceView = webgpu::Ref<WGPUTextureView>::share(other.copySourceView.get());
  depthSourceView = webgpu::Ref<WGPUTextureView>::share(other.depthSourceView.get());
  targetSize = other.targetSize;
  sampleCount = other.sampleCount;
}

const char* command_type_name(CommandType type) {
  switch (type) {
    case CommandType::SetViewport: return "SetViewport";
    case CommandType::SetScissor: return "SetScissor";
    case CommandType::Draw: return "Draw";
    case CommandType::DebugMarker: return "DebugMarker";
  }
  return "";
}

RenderPass* push_render_pass(RenderPass pass) {
  // Capacity is tested, not size, so a pass that arrives with allocated storage keeps it even when
  // the list is empty.
  if (pass.commands.capacity() == 0) {
    std::lock_guard lock(g_commandListPoolMutex);
    if (!g_commandListPool.empty()) {
      pass.commands = std::move(g_commandListPool.back());
      g_commandListPool.pop_back();
    }
  }
  // The pointer leads into the vector, so a later push may reallocate and leave it dangling. The
  // current pass is kept as an index for which this does not matter.
  return &g_renderPasses.emplace_back(std::move(pass));
}

void release_render_pass(RenderPass& pass) {
  if (pass.commands.capacity() == 0) return;
  std::lock_guard lock(g_commandListPoolMutex);
  // With a full pool the list stays in the pass, commands included, and is freed along with it.
  if (g_commandListPool.size() >= kCommandListPoolLimit) return;
  // Clearing drops the commands but keeps the allocation, which is what the next pass gains from
  // the pool.
  pass.commands.clear();
  g_commandListPool.push_back(std::move(pass.commands));
}

size_t pooled_command_lists() {
  std::lock_guard lock(g_commandListPoolMutex);
  return g_commandListPool.size();
}

void push_command(const Command& command) {
  // kNoRenderPass is the largest uint32_t, so this one comparison catches both the absence of a
  // pass and an index past the list.
  if (g_currentRenderPass >= g_renderPasses.size()) {
    Log.warn("Dropping command {}", command_type_name(command.type));
    return;
  }
  g_renderPasses[g_currentRenderPass].commands.push_back(command);
}

namespace {
// A viewport or scissor set outside a render pass is only cached: every pass begins with the cached values (a
// frame's first pass with the GX state's, mapped anew), so nothing is lost and nothing is dropped.
void push_state_command(const Command& command) {
  if (g_currentRenderPass < g_renderPasses.size()) g_renderPasses[g_currentRenderPass].commands.push_back(command);
}
}  // namespace

// Pushes both values without comparing them to the caches. Going through set_viewport and
// set_scissor would find them unchanged and leave the new pass without its state.
void push_viewport_and_scissor() {
  Command viewport{CommandType::SetViewport, {}};
  viewport.data.viewport = g_cachedViewport;
  push_state_command(viewport);
  Command scissor{CommandType::SetScissor, {}};
  scissor.data.scissor = g_cachedScissor;
  push_state_command(scissor);
}

void set_viewport(const webgpu::Viewport& viewport) {
  // Skipping an equal value relies on the current pass having begun with the cached one. Outside a
  // pass the command goes nowhere, but the cache below still takes the value for the next pass.
  if (viewport == g_cachedViewport) return;
  Command command{CommandType::SetViewport, {}};
  command.data.viewport = viewport;
  push_state_command(command);
  g_cachedViewport = viewport;
}

void set_scissor(const ClipRect& scissor) {
  // This compares raw bytes, so a difference that means nothing costs at most one redundant
  // command.
  if (std::memcmp(&scissor, &g_cachedScissor, sizeof(ClipRect)) == 0) return;
  Command command{CommandType::SetScissor, {}};
  command.data.scissor = scissor;
  push_state_command(command);
  g_cachedScissor = scissor;
}

void push_draw_command(const gx::DrawData& draw) {
  Command command{CommandType::Draw, {}};
  command.data.draw.shaderType = ShaderType::Gx;
  command.data.draw.gx = draw;
  push_command(command);
  ++g_drawCallCount;
}

void push_draw_command(clear::DrawData draw) {
  if (draw.uniformRange.size == 0) {
    // Space is secured before the uniform is written and the command pushed: making room may split
    // the batch, and the draw must end up in the same batch as the range it refers to.
    ensure_staging_space({0, staging_uniform_bytes(16), 0, 0});
    const float block[4] = {std::clamp(draw.depth, 0.0f, 1.0f), 0, 0, 0};
    draw.uniformRange = push_uniform(block, sizeof(block));
  }
  Command command{CommandType::Draw, {}};
  command.data.draw.shaderType = ShaderType::Clear;
  command.data.draw.clear = draw;
  push_command(command);
  ++g_drawCallCount;
}

// The pointer leads into the command list and holds only until the next command is pushed. A
// viewport or scissor change in between yields null, so draws are not joined across a state
// change.
gx::DrawData* get_last_draw_command() {
  if (g_currentRenderPass >= g_renderPasses.size()) return nullptr;
  std::vector<Command>& commands = g_renderPasses[g_currentRenderPass].commands;
  if (commands.empty()) return nullptr;
  Command& last = commands.back();
  // The order of the tests matters because the data is a union: shaderType means something only
  // for a Draw, and gx only for a Gx draw.
  if (last.type != CommandType::Draw || last.data.draw.shaderType != ShaderType::Gx) return nullptr;
  return &last.data.draw.gx;
}

uint64_t pipeline_ref(const clear::PipelineConfig& config) {
  // The callback holds its own copy of the config, so it does not depend on the caller's object
  // staying alive.
  return lifecycle_hooks().find_pipeline(ShaderType::Clear, &config, sizeof(config),
                                         [config] { return clear::create_pipeline(config); });
}

const char* render_pass_label(uint32_t index) {
  return index < std::size(kRenderPassLabels) ? kRenderPassLabels[index] : "Render pass";
}

// WebGPU takes a viewport of finite bounds within twice the device's texture size, sides of 0 up to that size and
// ordered depths within 0 to 1: a guest viewport past the bounds draws nothing, and its depths are clamped and
// ordered.
ViewportArgs encoded_viewport(const webgpu::Viewport& viewport) {
  // Depth is reversed by swapping and complementing the ends: near 0.2 and far 0.9 become minimum
  // 0.1 and maximum 0.8.
  ViewportArgs v{viewport.left,  viewport.top, viewport.width, viewport.height, 1.0f - viewport.zfar,
                 1.0f - viewport.znear};
  const auto side = static_cast<float>(webgpu::g_graphicsConfig.maxTextureSize);
  // With a side limit of 8192, an origin may go down to -16384 and the far edge up to 16383. NaN
  // and infinity are refused first.
  const auto within = [side](float origin, float length) {
    return std::isfinite(origin) && std::isfinite(length) && length >= 0 && length <= side &&
           origin >= -2 * side && origin + length <= 2 * side - 1;
  };
  // One bad axis empties the whole viewport. Trimming it instead would change the scale and
  // position of what is drawn.
  if (!within(v.x, v.width) || !within(v.y, v.height)) v.x = v.y = v.width = v.height = 0;
  // The finite test is needed because std::clamp passes NaN through. Unusable depths fall back to
  // the full range of 0 to 1.
  v.minDepth = std::isfinite(v.minDepth) ? std::clamp(v.minDepth, 0.0f, 1.0f) : 0.0f;
  v.maxDepth = std::isfinite(v.maxDepth) ? std::clamp(v.maxDepth, 0.0f, 1.0f) : 1.0f;
  // A range the guest gave far to near is taken in order.
  if (v.minDepth > v.maxDepth) std::swap(v.minDepth, v.maxDepth);
  return v;
}

ScissorArgs clipped_scissor(const ClipRect& scissor, WGPUExtent3D target) {
  const auto w = static_cast<int64_t>(target.width);
  const auto h = static_cast<int64_t>(target.height);
  // Clips both edges rather than moving the rectangle: x -10 with width 50 becomes x 0 with width
  // 40. The 64-bit sums keep x + width from overflowing.
  const int64_t x0 = std::clamp<int64_t>(scissor.x, 0, w);
  const int64_t y0 = std::clamp<int64_t>(scissor.y, 0, h);
  const int64_t x1 = std::min<int64_t>(int64_t{scissor.x} + scissor.width, w);
  const int64_t y1 = std::min<int64_t>(int64_t{scissor.y} + scissor.height, h);
  // A rectangle wholly off the target would give a negative length: x -50 with width 20 ends at
  // -30, and 0 - 30 is raised to 0 before the unsigned cast.
  return ScissorArgs{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                     static_cast<uint32_t>(std::max<int64_t>(x1 - x0, 0)),
                     static_cast<uint32_t>(std::max<int64_t>(y1 - y0, 0))};
}

void encode_command(WGPURenderPassEncoder encoder, const Command& command, const RenderPass& pass,
                    gx::DrawEncodeState& state, int slot) {
  const WGPUExtent3D target = pass.targetSize;
  switch (command.type) {
    case CommandType::SetViewport: {
      const ViewportArgs v = encoded_viewport(command.data.viewport);
      wgpuRenderPassEncoderSetViewport(encoder, v.x, v.y, v.width, v.height, v.minDepth, v.maxDepth);
      break;
    }
    case CommandType::SetScissor: {
      const ScissorArgs s = clipped_scissor(command.data.scissor, target);
      wgpuRenderPassEncoderSetScissorRect(encoder, s.x, s.y, s.width, s.height);
      break;
    }
    case CommandType::Draw: {
      const DrawCommand& draw = command.data.draw;
      if (draw.shaderType == ShaderType::Clear) {
        clear::render(draw.clear, encoder, target.width, target.height, state.currentPipeline);
        break;
      }
      const Range* uniformOverride = nullptr;
      // Other slots, and draws with an empty range for this slot, pass no override. An
      // interpolated image can therefore mix interpolated draws with ones that have no in-between
      // values.
      if (slot >= 0 && slot < 3 && draw.gx.interpolatedRanges[slot].size != 0) {
        uniformOverride = &draw.gx.interpolatedRanges[slot];
      }
      gx::render(draw.gx, encoder, state, pass.persistent, uniformOverride);
      break;
    }
    case CommandType::DebugMarker:
      break;
  }
}
}  // namespace tessera::gfx
