// The WebGPU device, its surface and render targets, and the present source.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>
#include <span>

#include "tessera/core/tessera.h"

// The generated header must match the library's ABI.
static_assert(sizeof(WGPUBindGroupLayoutEntry) == 120 && sizeof(WGPULimits) == 152,
              "webgpu.h does not match libwebgpu_wrapper.so");

namespace tessera::webgpu {
struct GraphicsConfig {
  WGPUSurfaceConfiguration surfaceConfig;
  WGPUTextureFormat depthFormat;
  uint32_t sampleCount;
  uint16_t maxAnisotropy;
  uint32_t maxTextureSize;
};

struct TextureWithSampler {
  WGPUTexture texture = nullptr;
  WGPUTextureView view = nullptr;
  WGPUExtent3D size{0, 1, 1};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  WGPUSampler sampler = nullptr;

  TextureWithSampler() = default;
  TextureWithSampler(const TextureWithSampler&) = delete;
  TextureWithSampler& operator=(const TextureWithSampler&) = delete;
  TextureWithSampler(TextureWithSampler&& other) noexcept { *this = std::move(other); }
  TextureWithSampler& operator=(TextureWithSampler&& other) noexcept;
  ~TextureWithSampler() { reset(); }
  void reset();
};

// What a frame presents; each handle holds its own reference.
struct PresentSource {
  WGPUBindGroup bindGroup;
  WGPUTexture texture;
  WGPUExtent3D size;
  WGPUTextureFormat format;
};

struct Viewport {
  float left;
  float top;
  float width;
  float height;
  float znear;
  float zfar;
  bool operator==(const Viewport&) const = default;
};

extern WGPUInstance g_instance;
extern WGPUAdapter g_adapter;
extern WGPUDevice g_device;
extern WGPUQueue g_queue;
extern WGPUSurface g_surface;
extern WGPUBackendType g_backendType;
extern WGPUAdapterInfo g_adapterInfo;
extern WGPUSurfaceCapabilities g_surfaceCapabilities;
extern GraphicsConfig g_graphicsConfig;
extern bool g_bcTexturesSupported;

extern TextureWithSampler g_frameBuffer;
extern TextureWithSampler g_frameBufferResolved;
extern TextureWithSampler g_depthBuffer;
extern WGPUBindGroupLayout g_CopyBindGroupLayout;
extern WGPURenderPipeline g_CopyPipeline;
extern WGPUBindGroup g_CopyBindGroup;

// Device: one backend per call, until one succeeds; the instance is kept across attempts.
bool initialize(TesseraBackend backend);
void shutdown();
// Ends the process with the loss report when the device was lost.
void fail_if_device_lost();
void serialize_pipeline_caches();

WGPUBackendType requested_backend_type(TesseraBackend backend);
const char* backend_type_name(WGPUBackendType type);
const char* adapter_type_name(WGPUAdapterType type);
const char* wait_status_name(WGPUWaitStatus status);
// Empty for an unknown status.
const char* map_status_name(WGPUMapAsyncStatus status);
const char* device_lost_reason_name(WGPUDeviceLostReason reason);
const char* texture_format_name(WGPUTextureFormat format);
const char* present_mode_name(WGPUPresentMode mode);
// The limits requested of an adapter that reports `adapter`.
WGPULimits required_limits(const WGPULimits& adapter);
// Enabled device toggles in their order; validation and robustness stay on for CPU adapters
// (the shaders run inside this process) and in builds with assertions.
std::span<const char* const> enabled_toggles(WGPUBackendType backend, WGPUAdapterType adapterType);

// Surface and targets.
bool create_surface();
void release_surface();
bool refresh_surface(bool force);
void resize_swapchain(uint32_t fbWidth, uint32_t fbHeight, uint32_t surfaceWidth, uint32_t surfaceHeight, bool force);
TextureWithSampler create_render_texture(uint32_t width, uint32_t height, bool multisampled);
const TextureWithSampler& present_source();
PresentSource current_present_source();
void set_present_source_override(WGPUBindGroup bindGroup, WGPUTexture texture, WGPUExtent3D size,
                                 WGPUTextureFormat format);
void clear_present_source_override();
Viewport calculate_present_viewport(uint32_t targetWidth, uint32_t targetHeight, uint32_t sourceWidth,
                                    uint32_t sourceHeight);
Viewport calculate_present_viewport_for_aspect(uint32_t targetWidth, uint32_t targetHeight, float aspect);
void create_copy_pipeline();
WGPUShaderModule create_wgsl_module(const char* code, const char* label);
WGPUBindGroup create_copy_bind_group(WGPUTextureView view, WGPUSampler sampler);
WGPUBindGroup create_copy_bind_group(const TextureWithSampler& texture);

WGPUTextureFormat best_surface_format(std::span<const WGPUTextureFormat> formats);
WGPUPresentMode best_present_mode(WGPUBackendType backend, std::span<const WGPUPresentMode> modes);
struct ClampedSize {
  uint32_t width;
  uint32_t height;
  bool operator==(const ClampedSize&) const = default;
};
// Keeps the aspect within the adapter's 2D limit (0 and 4294967295 mean none).
ClampedSize clamp_to_texture_limit(uint32_t width, uint32_t height, uint32_t limit);
// The adapter limit, then 8192 a side and 7680 x 4320 pixels.
ClampedSize clamp_to_frame_buffer_budget(uint32_t width, uint32_t height, uint32_t limit);
}  // namespace tessera::webgpu
