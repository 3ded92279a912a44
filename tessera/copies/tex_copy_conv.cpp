// The GPU conversions of EFB copies: one pipeline per convertible copy format and two blit pipelines.
#include "tessera/copies/tex_copy_conv.h"

#include <absl/container/flat_hash_map.h>

#include <string>

#include "tessera/copies/tex_copy_conv_shaders.h"
#include "tessera/core/logging.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/frame/fullscreen_pass.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_layout.h"
#include "tessera/gpu/wgpu_refs.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx::tex_copy_conv {
namespace {
// Runs EFB copies as full-screen passes. initialize fills one shared State with layouts, samplers
// and pipelines, and has to come before run or blit. run finds its pipeline by GX copy format,
// blit by the texture format of the destination; both then go through execute, which builds a bind
// group for that one pass and encodes it. The layouts here and the binding numbers in the WGSL
// preambles describe the same interface and have to change together.
constexpr Module Log{"tessera::gfx::tex_copy_conv"};

// Owns raw WebGPU handles, which nothing releases on destruction; shutdown has to do it.
struct State {
  // Colour and depth conversions share this map, so a format may appear in only one of the two
  // tables.
  absl::flat_hash_map<uint32_t, WGPURenderPipeline> pipelines;
  absl::flat_hash_map<WGPUTextureFormat, WGPURenderPipeline> blitPipelines;
  WGPUBindGroupLayout bindGroupLayout = nullptr;
  WGPUBindGroupLayout depthBindGroupLayout = nullptr;
  WGPUSampler nearestSampler = nullptr;
  WGPUSampler linearSampler = nullptr;
};

State& state() {
  static State instance;
  return instance;
}

// Decides which bind group execute builds. It has to hold for every format in DepthConvPipelines,
// whose pipelines use the depth layout; a bind group of the other layout would fail WebGPU
// validation.
bool IsDepthFormat(uint32_t format) {
  switch (format) {
    case GX_TF_Z8: case GX_TF_Z16: case GX_TF_Z24X8: case GX_CTF_Z4: case GX_CTF_Z8M: case GX_CTF_Z8L:
    case GX_CTF_Z16L: return true;
    default: return false;
  }
}

WGPUBindGroupLayout CreateLayout(const char* label, const WGPUBindGroupLayoutEntry* entries, size_t count) {
  WGPUBindGroupLayoutDescriptor descriptor = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  descriptor.entryCount = count;
  descriptor.entries = entries;
  return wgpuDeviceCreateBindGroupLayout(webgpu::g_device, &descriptor);
}

// Bindings follow the colour preamble: sampler 0, texture 1, uniform block 2.
WGPUBindGroupLayout CreateColorLayout() {
  auto entries = webgpu::layout_entries<3>(WGPUShaderStage_Fragment);
  // The vertex stage reads scale and offset from the block and the fragment stage reads the filter
  // and flags, so both need access.
  entries[2].visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  entries[0].sampler.type = WGPUSamplerBindingType_Filtering;
  entries[1].texture.sampleType = WGPUTextureSampleType_Float;
  entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
  entries[2].buffer.type = WGPUBufferBindingType_Uniform;
  return CreateLayout("TexCopyConv Bind Group Layout", entries.data(), entries.size());
}

// There is no sampler, because the depth shader reads single texels with textureLoad. That moves
// the uniform block to binding 1.
WGPUBindGroupLayout CreateDepthLayout() {
  auto entries = webgpu::layout_entries<2>(WGPUShaderStage_Fragment);
  entries[1].visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  entries[0].texture.sampleType = WGPUTextureSampleType_Depth;
  entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
  entries[1].buffer.type = WGPUBufferBindingType_Uniform;
  return CreateLayout("TexCopyConv Depth Bind Group Layout", entries.data(), entries.size());
}

// Address modes stay at the WebGPU default, clamp to edge, so coordinates past the border repeat
// the outermost texels.
WGPUSampler CreateSampler(const char* label, WGPUFilterMode filter) {
  WGPUSamplerDescriptor descriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  descriptor.magFilter = filter;
  descriptor.minFilter = filter;
  return wgpuDeviceCreateSampler(webgpu::g_device, &descriptor);
}

// The fragment text is not a full module by itself: vertex stage, bindings and helpers come from
// the preamble. Preamble and layout have to be of the same kind, both colour or both depth.
WGPURenderPipeline create_pipeline(const ConvPipeline& row, const std::string& preamble,
                                   WGPUBindGroupLayout layout) {
  const std::string code = preamble + row.fragment;
  WGPUShaderModule module = webgpu::create_wgsl_module(code.c_str(), row.label);
  WGPURenderPipeline pipeline = create_fullscreen_pipeline(module, layout, row.outputFormat, row.label);
  // The pipeline keeps what it needs of the module, so this reference can go right away.
  wgpuShaderModuleRelease(module);
  return pipeline;
}

// Takes ownership of the pipeline. When the key already exists, as on a second initialize, the old
// pipeline is released before its handle is overwritten.
template <typename Key>
void Store(absl::flat_hash_map<Key, WGPURenderPipeline>& map, Key key, WGPURenderPipeline pipeline) {
  auto [it, inserted] = map.try_emplace(key, pipeline);
  if (!inserted) {
    wgpuRenderPipelineRelease(it->second);
    it->second = pipeline;
  }
}

// Clearing the map after the releases leaves no stale handles behind, so a repeated call releases
// nothing twice.
template <typename Key>
void ReleaseAll(absl::flat_hash_map<Key, WGPURenderPipeline>& map) {
  for (auto& [key, pipeline] : map) wgpuRenderPipelineRelease(pipeline);
  map.clear();
}

// The range has to cover the 48 bytes of UVTransform, and its offset has to meet the device's
// uniform offset alignment.
WGPUBindGroupEntry BufferEntry(uint32_t binding, Range uniform) {
  WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
  entry.binding = binding;
  entry.buffer = g_uniformBuffer;
  entry.offset = uniform.offset;
  entry.size = uniform.size;
  return entry;
}

WGPUBindGroupEntry ViewEntry(uint32_t binding, WGPUTextureView view) {
  WGPUBindGroupEntry entry = WGPU_BIND_GROUP_ENTRY_INIT;
  entry.binding = binding;
  entry.textureView = view;
  return entry;
}

void execute(WGPUCommandEncoder encoder, const ConvRequest& request, WGPURenderPipeline pipeline) {
  State& s = state();
  WGPUBindGroupEntry entries[3];
  WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
  // Depth conversions ignore request.linear, as their layout has no sampler.
  if (IsDepthFormat(request.format)) {
    entries[0] = ViewEntry(0, request.source);
    entries[1] = BufferEntry(1, request.uniform);
    descriptor.layout = s.depthBindGroupLayout;
    descriptor.entryCount = 2;
  } else {
    entries[0] = WGPU_BIND_GROUP_ENTRY_INIT;
    entries[0].binding = 0;
    entries[0].sampler = request.linear ? s.linearSampler : s.nearestSampler;
    entries[1] = ViewEntry(1, request.source);
    entries[2] = BufferEntry(2, request.uniform);
    descriptor.layout = s.bindGroupLayout;
    descriptor.entryCount = 3;
  }
  descriptor.entries = entries;
  WGPUBindGroup bindGroup = wgpuDeviceCreateBindGroup(webgpu::g_device, &descriptor);
  encode_fullscreen_pass(encoder, "TexCopyConv Pass", request.destination->attachmentView, pipeline, bindGroup);
  // The encoded pass holds its own reference to the bind group, so it can be released before the
  // commands are submitted.
  wgpuBindGroupRelease(bindGroup);
}
}  // namespace

// Can run again: layouts, samplers and pipelines of an earlier run are released as they are
// replaced. Layouts come first because pipeline creation takes them.
void initialize() {
  State& s = state();
  webgpu::release(s.bindGroupLayout, wgpuBindGroupLayoutRelease);
  webgpu::release(s.depthBindGroupLayout, wgpuBindGroupLayoutRelease);
  s.bindGroupLayout = CreateColorLayout();
  s.depthBindGroupLayout = CreateDepthLayout();

  const std::string colorPreamble = ShaderPreamble;
  for (WGPUTextureFormat format : {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm}) {
    // The GX format only fills the row; create_pipeline does not read it, and the blit map is
    // keyed by the output format.
    const ConvPipeline blit{GX_TF_RGBA8, FragPassthrough, format, "TexCopyConv Blit"};
    Store(s.blitPipelines, format, create_pipeline(blit, colorPreamble, s.bindGroupLayout));
  }
  for (const ConvPipeline& row : ConvPipelines()) {
    const WGPUTextureFormat expected =
        is_palette_index_format(row.format) ? WGPUTextureFormat_R16Sint : WGPUTextureFormat_RGBA8Unorm;
    // A pipeline's output format has to equal that of its attachment, so a wrong table row stops
    // start-up instead of failing at the first copy.
    if (row.outputFormat != expected) Log.fatal("Output format mismatch for {}", GXTexFmt(row.format));
    Store(s.pipelines, row.format, create_pipeline(row, colorPreamble, s.bindGroupLayout));
  }
  for (const ConvPipeline& row : DepthConvPipelines()) {
    Store(s.pipelines, row.format, create_pipeline(row, DepthShaderPreamble(), s.depthBindGroupLayout));
  }

  webgpu::release(s.nearestSampler, wgpuSamplerRelease);
  webgpu::release(s.linearSampler, wgpuSamplerRelease);
  s.nearestSampler = CreateSampler("TexCopyConv Nearest Sampler", WGPUFilterMode_Nearest);
  s.linearSampler = CreateSampler("TexCopyConv Linear Sampler", WGPUFilterMode_Linear);
}

// With the maps emptied, needs_conversion answers false for every format until initialize runs
// again.
void shutdown() {
  State& s = state();
  ReleaseAll(s.pipelines);
  ReleaseAll(s.blitPipelines);
  webgpu::release(s.bindGroupLayout, wgpuBindGroupLayoutRelease);
  webgpu::release(s.depthBindGroupLayout, wgpuBindGroupLayoutRelease);
  webgpu::release(s.nearestSampler, wgpuSamplerRelease);
  webgpu::release(s.linearSampler, wgpuSamplerRelease);
}

// Reads the map that initialize fills. GX_TF_RGBA8 is in neither table and therefore reports
// false.
bool needs_conversion(uint32_t format) { return state().pipelines.contains(format); }

// Callers have to check needs_conversion first, since a format without a pipeline ends in the
// fatal log.
void run(WGPUCommandEncoder encoder, const ConvRequest& request) {
  const auto it = state().pipelines.find(request.format);
  if (it == state().pipelines.end()) Log.fatal("No copy conversion pipeline for format {}", GXTexFmt(request.format));
  execute(encoder, request, it->second);
}

// The blit pipelines use the colour layout, so request.format has to be a colour format for
// execute to build a matching bind group.
void blit(WGPUCommandEncoder encoder, const ConvRequest& request) {
  const WGPUTextureFormat format = request.destination->format;
  const auto it = state().blitPipelines.find(format);
  if (it == state().blitPipelines.end()) {
    Log.fatal("Unsupported blit destination format {}", static_cast<uint32_t>(format));
  }
  execute(encoder, request, it->second);
}
}  // namespace tessera::gfx::tex_copy_conv
