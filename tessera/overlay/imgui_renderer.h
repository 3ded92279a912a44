// A small WebGPU renderer for Dear ImGui's draw data: one pipeline, the font texture, growable vertex and index
// buffers. Game thread or frame worker, never both at once (ImGui's context is not thread-safe).
#pragma once

#include <imgui.h>
#include <webgpu/webgpu.h>

#include <cstdint>

namespace tessera::imgui {
struct ImageTexture {
  WGPUTexture texture;
  WGPUTextureView view;
};
// An RGBA8 texture of width x height R, G, B, A pixels for ImGui to sample; the caller releases both handles.
ImageTexture create_image_texture(WGPUDevice device, uint32_t width, uint32_t height, const void* rgba,
                                  const char* label, const char* viewLabel);

void renderer_init(WGPUDevice device, WGPUTextureFormat targetFormat);
void renderer_shutdown();
bool renderer_initialized();
// (Re)creates the pipeline and the font texture; the font atlas is built here.
void renderer_create_device_objects();
bool renderer_device_objects_ready();
// Draws into a pass whose colour target has the format given at init.
void renderer_draw(const ImDrawData& drawData, WGPURenderPassEncoder pass);
}  // namespace tessera::imgui
