// Shared GX pipeline objects (texture layout, empty texture and sampler, pipeline layout) and GX draw encoding.
#include "tessera/frame/gx_draw.h"

#include "tessera/frame/bind_group_cache.h"
#include "tessera/frame/common.h"
#include "tessera/frame/lifecycle_hooks.h"
#include "tessera/frame/staging.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_refs.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gx {
// Owns the GPU objects that GX pipelines share and records indexed draws against them. Start-up
// builds the texture layout, the 1x1 texture and the sampler, then a bind group from those, and a
// pipeline layout that joins the texture layout to two from the graphics core. Encoding a draw
// sets groups 1 and 2 only, so group 0 must already be bound in the pass. The caller's
// DrawEncodeState carries what the pass has bound from one draw to the next and must start fresh
// with each pass.
WGPUBindGroup g_emptyTextureBindGroup = nullptr;

namespace {
constexpr uint32_t kTextureMaps = 8;

WGPUBindGroupLayout sTextureBindGroupLayout = nullptr;
WGPUSampler sEmptySampler = nullptr;
WGPUTexture sEmptyTexture = nullptr;
WGPUTextureView sEmptyTextureView = nullptr;
WGPUPipelineLayout sPipelineLayout = nullptr;

void CreateTextureBindGroupLayout() {
  // Map m takes binding 2m for its texture and 2m + 1 for its sampler, so map 3 uses 6 and 7.
  // Shaders and every group built on this layout depend on that numbering.
  WGPUBindGroupLayoutEntry entries[2 * kTextureMaps];
  for (uint32_t map = 0; map < kTextureMaps; ++map) {
    WGPUBindGroupLayoutEntry& texture = entries[2 * map];
    texture = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    texture.binding = 2 * map;
    texture.visibility = WGPUShaderStage_Fragment;
    texture.texture.sampleType = WGPUTextureSampleType_Float;
    texture.texture.viewDimension = WGPUTextureViewDimension_2D;
    WGPUBindGroupLayoutEntry& sampler = entries[2 * map + 1];
    sampler = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    sampler.binding = 2 * map + 1;
    sampler.visibility = WGPUShaderStage_Fragment;
    sampler.sampler.type = WGPUSamplerBindingType_Filtering;
  }
  WGPUBindGroupLayoutDescriptor descriptor = WGPU_BIND_GROUP_LAYOUT_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("GX Texture Bind Group Layout");
  descriptor.entryCount = 2 * kTextureMaps;
  descriptor.entries = entries;
  webgpu::release(sTextureBindGroupLayout, wgpuBindGroupLayoutRelease);
  sTextureBindGroupLayout = wgpuDeviceCreateBindGroupLayout(webgpu::g_device, &descriptor);
}

void CreateEmptyTexture() {
  WGPUSamplerDescriptor samplerDescriptor = WGPU_SAMPLER_DESCRIPTOR_INIT;
  samplerDescriptor.label = webgpu::Label("Empty sampler");
  webgpu::release(sEmptySampler, wgpuSamplerRelease);
  // The added reference is this file's own and pairs with the release above on the next
  // initialize.
  sEmptySampler = webgpu::add_ref(gfx::sampler_ref(samplerDescriptor), wgpuSamplerAddRef);
  WGPUTextureDescriptor texture = WGPU_TEXTURE_DESCRIPTOR_INIT;
  texture.label = webgpu::Label("Empty texture");
  texture.usage = WGPUTextureUsage_TextureBinding;
  texture.size = WGPUExtent3D{1, 1, 1};
  texture.format = WGPUTextureFormat_RGBA8Unorm;
  webgpu::release(sEmptyTextureView, wgpuTextureViewRelease);
  webgpu::release(sEmptyTexture, wgpuTextureRelease);
  // Nothing is ever written to the texture, and its usage allows no upload. WebGPU
  // zero-initialises it, so a map without a texture samples as 0, 0, 0, 0.
  sEmptyTexture = wgpuDeviceCreateTexture(webgpu::g_device, &texture);
  sEmptyTextureView = wgpuTextureCreateView(sEmptyTexture, nullptr);
}

void CreateEmptyTextureBindGroup() {
  WGPUBindGroupEntry entries[2 * kTextureMaps];
  for (uint32_t binding = 0; binding < 2 * kTextureMaps; ++binding) {
    entries[binding] = WGPU_BIND_GROUP_ENTRY_INIT;
    entries[binding].binding = binding;
    // Even bindings are textures and odd ones samplers, as the layout declares them; a mismatch
    // fails validation.
    if (binding % 2 == 0) {
      entries[binding].textureView = sEmptyTextureView;
    } else {
      entries[binding].sampler = sEmptySampler;
    }
  }
  WGPUBindGroupDescriptor descriptor = WGPU_BIND_GROUP_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("GX Empty Texture Bind Group");
  descriptor.layout = sTextureBindGroupLayout;
  descriptor.entryCount = 2 * kTextureMaps;
  descriptor.entries = entries;
  webgpu::release(g_emptyTextureBindGroup, wgpuBindGroupRelease);
  g_emptyTextureBindGroup = wgpuDeviceCreateBindGroup(webgpu::g_device, &descriptor);
}

void CreatePipelineLayout() {
  // The position in this array is the group index: static data 0, uniform 1, textures 2. The
  // indices in render must change along with it.
  const WGPUBindGroupLayout layouts[] = {gfx::g_staticBindGroupLayout, gfx::g_uniformBindGroupLayout,
                                         sTextureBindGroupLayout};
  WGPUPipelineLayoutDescriptor descriptor = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("GX Pipeline Layout");
  descriptor.bindGroupLayoutCount = 3;
  descriptor.bindGroupLayouts = layouts;
  webgpu::release(sPipelineLayout, wgpuPipelineLayoutRelease);
  sPipelineLayout = wgpuDeviceCreatePipelineLayout(webgpu::g_device, &descriptor);
}
}  // namespace

WGPUPipelineLayout pipeline_layout() { return sPipelineLayout; }
WGPUBindGroupLayout texture_bind_group_layout() { return sTextureBindGroupLayout; }
WGPUTextureView empty_texture_view() { return sEmptyTextureView; }
WGPUSampler empty_sampler() { return sEmptySampler; }

// The order matters: the empty bind group reads the layout, view and sampler made before it, and
// the pipeline layout reads the texture layout. A second call replaces the objects of the first.
void initialize() {
  CreateTextureBindGroupLayout();
  CreateEmptyTexture();
  CreateEmptyTextureBindGroup();
  CreatePipelineLayout();
}

// Objects already built from the layout stay usable, because WebGPU keeps what they refer to
// alive.
void release_texture_bind_group_layout() { webgpu::release(sTextureBindGroupLayout, wgpuBindGroupLayoutRelease); }

void render(const DrawData& draw, WGPURenderPassEncoder pass, DrawEncodeState& state, bool persistent,
            const gfx::Range* uniformOverride) {
  // Comes first so that a skipped draw records nothing more and leaves the tracked texture group
  // and index buffer as they were.
  if (!gfx::lifecycle_hooks().bind_pipeline(draw.pipeline, pass, state.currentPipeline, persistent)) return;
  const uint32_t uniformOffset = uniformOverride != nullptr ? uniformOverride->offset : draw.uniformRange.offset;
  // Set for each draw because the group stays the same while its one dynamic offset changes. The
  // offset has to meet the device's uniform alignment.
  wgpuRenderPassEncoderSetBindGroup(pass, 1, gfx::g_uniformBindGroup, 1, &uniformOffset);
  // A draw without a group leaves group 2 as it is, which may be the group of an earlier draw.
  if (draw.bindGroups.group != nullptr && draw.bindGroups.group != state.textureBindGroup) {
    wgpuRenderPassEncoderSetBindGroup(pass, 2, draw.bindGroups.group, 0, nullptr);
    state.textureBindGroup = draw.bindGroups.group;
  }
  // 0xFFFFFFFF means the draw sets no blend constant. Otherwise the value is scaled from 0..255,
  // so 128 gives about 0.502, and it stays in force for later draws of the pass until one sets
  // another.
  if (draw.dstAlpha != 0xFFFFFFFF) {
    const WGPUColor constant{0, 0, 0, static_cast<double>(draw.dstAlpha) / 255.0};
    wgpuRenderPassEncoderSetBlendConstant(pass, &constant);
  }
  // The whole buffer is bound once per pass; each draw picks its part through the first index
  // below.
  if (!state.indexBufferBound) {
    wgpuRenderPassEncoderSetIndexBuffer(pass, gfx::g_indexBuffer, WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
    state.indexBufferBound = true;
  }
  // The range offset is in bytes and an index takes two, so offset 96 starts at index 48. Ranges
  // must therefore begin on an even byte.
  wgpuRenderPassEncoderDrawIndexed(pass, draw.indexCount, draw.instanceCount, draw.idxRange.offset / 2, 0, 0);
}
}  // namespace tessera::gx
