// Render pipelines and passes that draw one triangle over a whole colour target.
#include "tessera/frame/fullscreen_pass.h"

#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera::gfx {
// Creates a pipeline for a single colour target and records a pass that draws three vertices with
// it. Neither function sets up a vertex buffer, so vs_main has to derive its positions from the
// vertex index. The two halves must agree: the view given to the pass needs the pipeline's format
// and one sample, and the bind group must fit the layout the pipeline was made with.
WGPURenderPipeline create_fullscreen_pipeline(WGPUShaderModule module, WGPUBindGroupLayout layout,
                                              WGPUTextureFormat format, std::string_view label) {
  WGPUPipelineLayoutDescriptor layoutDescriptor = WGPU_PIPELINE_LAYOUT_DESCRIPTOR_INIT;
  layoutDescriptor.label = webgpu::Label(label);
  layoutDescriptor.bindGroupLayoutCount = 1;
  layoutDescriptor.bindGroupLayouts = &layout;
  WGPUPipelineLayout pipelineLayout = wgpuDeviceCreatePipelineLayout(webgpu::g_device, &layoutDescriptor);

  WGPUColorTargetState target = WGPU_COLOR_TARGET_STATE_INIT;
  target.format = format;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
  fragment.module = module;
  fragment.entryPoint = webgpu::Label("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor descriptor = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  descriptor.layout = pipelineLayout;
  descriptor.vertex.module = module;
  descriptor.vertex.entryPoint = webgpu::Label("vs_main");
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.multisample.count = 1;
  descriptor.fragment = &fragment;
  WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(webgpu::g_device, &descriptor);
  // The pipeline keeps its layout alive by itself, so only the local reference is dropped. The
  // returned pipeline belongs to the caller.
  wgpuPipelineLayoutRelease(pipelineLayout);
  return pipeline;
}

void encode_fullscreen_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView target,
                            WGPURenderPipeline pipeline, WGPUBindGroup bindGroup, const webgpu::Viewport* viewport) {
  WGPURenderPassColorAttachment attachment = WGPU_RENDER_PASS_COLOR_ATTACHMENT_INIT;
  attachment.view = target;
  // A load clear covers the whole attachment whatever the viewport, so pixels outside a given
  // viewport end up transparent black instead of keeping their old contents.
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = WGPUColor{0.0, 0.0, 0.0, 0.0};
  WGPURenderPassDescriptor descriptor = WGPU_RENDER_PASS_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label(label);
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &attachment;
  WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &descriptor);
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bindGroup, 0, nullptr);
  // With no viewport set, WebGPU's default spans the whole attachment.
  if (viewport != nullptr) {
    wgpuRenderPassEncoderSetViewport(pass, viewport->left, viewport->top, viewport->width, viewport->height, 0, 1);
  }
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  // Ending the pass gives the encoder back for further commands; the release only drops the pass
  // handle.
  wgpuRenderPassEncoderEnd(pass);
  wgpuRenderPassEncoderRelease(pass);
}
}  // namespace tessera::gfx
