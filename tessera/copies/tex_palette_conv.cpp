// Palette conversions of copy textures on the GPU: each texel's index looked up in a one-row palette texture.
#include "tessera/copies/tex_palette_conv.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "tessera/core/logging.h"
#include "tessera/frame/fullscreen_pass.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_layout.h"
#include "tessera/gpu/wgpu_refs.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx::tex_palette_conv {
namespace {
constexpr Module Log{"tessera::gfx::tex_palette_conv"};

// The three corners span -1 to 3 in clip space, so one triangle covers the whole target, and the
// part inside it gets uv 0 to 1 with v = 0 at the top. Binding 1 is left out because its texture
// type differs by variant; the fragment text appended to this prefix declares it.
constexpr const char* kPrefix = R"(
struct VertexOutput {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,
};
@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
  var positions = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var coords = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var out: VertexOutput;
  out.position = vec4f(positions[index], 0.0, 1.0);
  out.uv = coords[index];
  return out;
}
@group(0) @binding(0) var palette_sampler: sampler;
@group(0) @binding(2) var palette: texture_2d<f32>;
)";

// Both arguments must be string literals, since they are joined to the neighbouring ones at
// compile time. The index argument is a WGSL expression over `red`. Scaling uv by the source size
// and flooring gives the texel: for a source and target 4 wide, pixel 2 has u = 0.625, which
// becomes 2.5 and then texel 2.
#define TEX_PALETTE_CONV_FRAGMENT(source, index)                                  \
  "@group(0) @binding(1) var source: " source ";\n"                               \
  "@fragment\nfn fs_main(v: VertexOutput) -> @location(0) vec4f {\n"              \
  "  let texel = vec2i(floor(v.uv * vec2f(textureDimensions(source))));\n"        \
  "  let red = textureLoad(source, texel, 0).r;\n"                                \
  "  return textureLoad(palette, vec2i(" index ", 0), 0);\n"                      \
  "}\n"

struct VariantInfo {
  const char* fragment;
  WGPUTextureSampleType sampleType;
  const char* label;
};

// A request's variant number is the position in this table, and State::pipelines uses the same
// order, so reordering rows changes what callers get. The sample type has to agree with the
// texture type in the shader: Sint for i32, a float type for f32. The integer source gives the
// index directly, while the float ones scale red up, so 1.0 becomes entry 255 or entry 15.
constexpr std::array<VariantInfo, 3> kVariants{{
    {TEX_PALETTE_CONV_FRAGMENT("texture_2d<i32>", "red"), WGPUTextureSampleType_Sint, "TexPaletteConv Direct"},
    {TEX_PALETTE_CONV_FRAGMENT("texture_2d<f32>", "i32(red * 255.0)"), WGPUTextureSampleType_UnfilterableFloat,
     "TexPaletteConv FromFloat8"},
    {TEX_PALETTE_CONV_FRAGMENT("texture_2d<f32>", "i32(red * 15.0)"), WGPUTextureSampleType_UnfilterableFloat,
     "TexPaletteConv FromFloat4"},
}};

struct PipelineInfo {
  WGPURenderPipeline pipeline = nullptr;
  WGPUBindGroupLayout layout = nullptr;
};

struct State {
  std::array<PipelineInfo, 3> pipelines;  // by variant
  WGPUSampler sampler = nullptr;
};

State& state() {
  static State instance;
  return instance;
}

// Also runs on the null handles of a fresh State, during the first initialize.
void Release(PipelineInfo& info) {
  webgpu::release(info.pipeline, wgpuRenderPipelineRelease);
  webgpu::release(info.layout, wgpuBindGroupLayoutRelease);
}

// Joins the prefix and the variant's fragment into one module and builds the layout and the
// pipeline from it. The caller owns both returned handles and gives them back through Release.
PipelineInfo create_pipeline(const VariantInfo& variant) {
  const std::string code = std::string(kPrefix) + variant.fragment;
  WGPUShaderModule module = webgpu::create_wgsl_module(code.c_str(), variant.label);
  auto entries = webgpu::layout_entries<3>(WGPUShaderStage_Fragment);
  // WebGPU does not let a filtering sampler be used with unfilterable float textures, so the
  // binding is declared non-filtering.
  entries[0].sampler.type = WGPUSamplerBindingType_NonFiltering;
  entries[1].texture.sampleType = variant.sampleType;
  entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
  entries[2].texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
  entries[2].texture.viewDimension = WGPUTextureViewDimension_2D;
  const std::string layoutLabel = fmt::format("{} Bind Group Layout", variant.label);
  WGPUBindGroupLayoutDescriptor layout = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
  layout.label = webgpu::Label(layoutLabel);
  layout.entryCount = 3;
  layout.entries = entries.data();
  PipelineInfo info;
  info.layout = wgpuDeviceCreateBindGroupLayout(webgpu::g_device, &layout);
  // The pipeline is tied to this colour format, so the destination view given to run must be
  // RGBA8Unorm as well.
  info.pipeline = create_fullscreen_pipeline(module, info.layout, WGPUTextureFormat_RGBA8Unorm, variant.label);
  // The pipeline keeps what it needs of the module, so the local reference can go.
  wgpuShaderModuleRelease(module);
  return info;
}
}  // namespace

void initialize() {
  State& s = state();
  for (size_t i = 0; i < kVariants.size(); ++i) {
    // The old handles must be released before the assignment overwrites them, or a repeated call
    // would leak them.
    Release(s.pipelines[i]);
    s.pipelines[i] = create_pipeline(kVariants[i]);
  }
  webgpu::release(s.sampler, wgpuSamplerRelease);
  WGPUSamplerDescriptor sampler = WGPU_SAMPLER_DESCRIPTOR_INIT;
  sampler.label = webgpu::Label("TexPaletteConv Sampler");
  // Both filters have to stay nearest: a linear one would make this a filtering sampler, which the
  // layout's NonFiltering binding rejects.
  sampler.magFilter = WGPUFilterMode_Nearest;
  sampler.minFilter = WGPUFilterMode_Nearest;
  s.sampler = wgpuDeviceCreateSampler(webgpu::g_device, &sampler);
}

void shutdown() {
  State& s = state();
  for (PipelineInfo& info : s.pipelines) Release(info);
  webgpu::release(s.sampler, wgpuSamplerRelease);
}

void run(WGPUCommandEncoder encoder, const ConvRequest& request) {
  // Checked before the lookup because the value indexes a three-element array; fatal does not
  // return.
  if (request.variant > 2) Log.fatal("invalid palette conv variant {}", request.variant);
  const State& s = state();
  // The handles are null until initialize has run and hold no pipeline after shutdown, so run
  // belongs between the two.
  const PipelineInfo& info = s.pipelines[request.variant];
  WGPUBindGroupEntry entries[3] = {WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT, WGPU_BIND_GROUP_ENTRY_INIT};
  entries[0].binding = 0;
  entries[0].sampler = s.sampler;
  entries[1].binding = 1;
  entries[1].textureView = request.source->sampledView;
  entries[2].binding = 2;
  entries[2].textureView = request.palette->sampledView;
  WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
  descriptor.layout = info.layout;
  descriptor.entryCount = 3;
  descriptor.entries = entries;
  WGPUBindGroup bindGroup = wgpuDeviceCreateBindGroup(webgpu::g_device, &descriptor);
  encode_fullscreen_pass(encoder, "TexPaletteConv Pass", request.destination->attachmentView, info.pipeline,
                         bindGroup);
  // The encoded pass holds its own reference to the bind group, so it can be released before the
  // commands are submitted.
  wgpuBindGroupRelease(bindGroup);
}
}  // namespace tessera::gfx::tex_palette_conv
