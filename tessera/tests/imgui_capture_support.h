// ImGui draw data drawn into a texture of its own and shown as a frame's image, so that the frame capture
// (which reads the game image, not the presented one) sees the overlay.
#pragma once

#include <webgpu/webgpu.h>

#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/overlay/imgui.h"

namespace tessera::testing {
// A render target of the frame-buffer format that can be sampled and copied.
struct ImGuiTarget {
  WGPUTexture texture = nullptr;
  WGPUTextureView view = nullptr;
  WGPUExtent3D size{};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

inline ImGuiTarget CreateImGuiTarget(uint32_t width, uint32_t height) {
  ImGuiTarget target;
  target.format = webgpu::g_graphicsConfig.surfaceConfig.format;
  target.size = {width, height, 1};
  WGPUTextureDescriptor descriptor{};
  descriptor.label = webgpu::Label("ImGui test target");
  descriptor.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = target.size;
  descriptor.format = target.format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  target.texture = wgpuDeviceCreateTexture(webgpu::g_device, &descriptor);
  target.view = wgpuTextureCreateView(target.texture, nullptr);
  return target;
}

// One pass drawing the recorded ImGui data into the view, which is first cleared to `clear` or loaded.
inline void EncodeImGuiPass(WGPUCommandEncoder encoder, WGPUTextureView view, WGPULoadOp load,
                            WGPUColor clear = WGPUColor{0, 0, 0, 1}) {
  WGPURenderPassColorAttachment color = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
  color.view = view;
  color.loadOp = load;
  color.storeOp = WGPUStoreOp_Store;
  color.clearValue = clear;
  WGPURenderPassDescriptor descriptor = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("Snapshot ImGui pass");
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &color;
  WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &descriptor);
  imgui::render(pass);
  wgpuRenderPassEncoderEnd(pass);
  wgpuRenderPassEncoderRelease(pass);
}

// The open frame shows the target (set after the frame's begin, which drops earlier overrides); the view is
// released, the texture kept by the override.
inline void ShowImGuiTarget(ImGuiTarget& target) {
  WGPUSamplerDescriptor samplerDescriptor{};
  samplerDescriptor.maxAnisotropy = 1;
  samplerDescriptor.lodMaxClamp = 32;
  WGPUSampler sampler = wgpuDeviceCreateSampler(webgpu::g_device, &samplerDescriptor);
  webgpu::set_present_source_override(webgpu::create_copy_bind_group(target.view, sampler), target.texture,
                                      target.size, target.format);
  wgpuSamplerRelease(sampler);
  wgpuTextureViewRelease(target.view);
  target.view = nullptr;
}
}  // namespace tessera::testing
