// The window surface, the swapchain and render targets that follow the window size, and the present source.
#include <algorithm>
#include <cmath>

#include "tessera/core/logging.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/surface_hooks.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/gpu/window_hooks.h"
#include "tessera/platform/surface_descriptor.h"

namespace tessera::webgpu {
// Keeps the window surface, the colour and depth targets and the bind group for presenting in step
// with the window size. refresh_surface creates or drops the surface and passes the window's sizes
// to resize_swapchain, which clamps the render size, configures the surface and rebuilds the
// targets. The copy pipeline must exist before that, because its layout is used for the new bind
// group. When presenting, current_present_source supplies an override image or the frame buffer,
// and the viewport functions fit it into the target. This state is global and no function here
// takes a lock, so callers must serialise their calls.
TextureWithSampler g_frameBuffer;
TextureWithSampler g_frameBufferResolved;
TextureWithSampler g_depthBuffer;
WGPUBindGroupLayout g_CopyBindGroupLayout = nullptr;
WGPURenderPipeline g_CopyPipeline = nullptr;
// Refers to the view and sampler of the current present source, so it has to be rebuilt whenever
// those are replaced.
WGPUBindGroup g_CopyBindGroup = nullptr;
WGPUSurfaceCapabilities g_surfaceCapabilities{};

namespace {
constexpr Module Log{"tessera::gpu"};
// Caps each side of the render targets even when the adapter allows larger textures.
constexpr uint32_t kPracticalMaxSide = 8192;
constexpr uint64_t kPixelBudget = 33'177'600;  // 7680 x 4320

// Dawn reports unconfiguring a surface that was never configured as an error.
bool g_surfaceConfigured = false;
// The override is used only while this is true and the bind group below is non-null; otherwise
// presentation falls back to the frame buffer.
bool g_presentSourceOverrideActive = false;
// This handle and the texture below each hold one reference, released when the override is
// replaced or cleared.
WGPUBindGroup g_presentSourceOverrideBindGroup = nullptr;
WGPUTexture g_presentSourceOverrideTexture = nullptr;
WGPUExtent3D g_presentSourceOverrideSize{0, 1, 1};
WGPUTextureFormat g_presentSourceOverrideFormat = WGPUTextureFormat_Undefined;

// Draws one oversized triangle without a vertex buffer. Its corners reach past the target, so
// clipping leaves the whole target covered with no diagonal seam. Clip position (0, 0) gets uv
// (0.5, 0.5), and v grows downwards to match texture rows. Alpha is forced to 1, so the source's
// alpha never reaches the output.
constexpr const char* kCopyShader = R"(
@group(0) @binding(0) var efb_sampler : sampler;
@group(0) @binding(1) var efb_texture : texture_2d<f32>;

struct VertexOutput {
  @builtin(position) position : vec4<f32>,
  @location(0) uv : vec2<f32>,
};

const positions = array<vec2<f32>, 3>(vec2<f32>(-1.0, 1.0), vec2<f32>(-1.0, -3.0), vec2<f32>(3.0, 1.0));
const uvs = array<vec2<f32>, 3>(vec2<f32>(0.0, 0.0), vec2<f32>(0.0, 2.0), vec2<f32>(2.0, 0.0));

@vertex
fn vs_main(@builtin(vertex_index) index : u32) -> VertexOutput {
  var out : VertexOutput;
  out.position = vec4<f32>(positions[index], 0.0, 1.0);
  out.uv = uvs[index];
  return out;
}

@fragment
fn fs_main(in : VertexOutput) -> @location(0) vec4<f32> {
  return vec4<f32>(textureSample(efb_texture, efb_sampler, in.uv).rgb, 1.0);
}
)";


// Both 0 and the all-ones value that WebGPU uses for an undefined limit count as "no limit known".
bool IsLimit(uint32_t limit) { return limit != 0 && limit != 0xFFFFFFFFu; }

WGPUSampler CreateClampedLinearSampler(const char* label) {
  WGPUSamplerDescriptor descriptor{};
  descriptor.label = Label(label);
  descriptor.addressModeU = descriptor.addressModeV = descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
  descriptor.magFilter = descriptor.minFilter = WGPUFilterMode_Linear;
  descriptor.mipmapFilter = WGPUMipmapFilterMode_Linear;
  descriptor.lodMinClamp = 0.0f;
  descriptor.lodMaxClamp = 1000.0f;
  // Leaving the comparison undefined makes this a filtering sampler, which is the kind the copy
  // layout expects.
  descriptor.compare = WGPUCompareFunction_Undefined;
  // WebGPU requires at least 1 here, so the zero from the initialiser would be rejected.
  descriptor.maxAnisotropy = 1;
  return wgpuDeviceCreateSampler(g_device, &descriptor);
}

WGPUTextureView CreateDefaultView(WGPUTexture texture, const char* label) {
  WGPUTextureViewDescriptor descriptor{};
  descriptor.label = Label(label);
  // Taking the format from the texture lets the same helper serve colour and depth targets.
  descriptor.format = wgpuTextureGetFormat(texture);
  descriptor.dimension = WGPUTextureViewDimension_2D;
  descriptor.baseMipLevel = 0;
  descriptor.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  descriptor.baseArrayLayer = 0;
  descriptor.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
  descriptor.aspect = WGPUTextureAspect_All;
  return wgpuTextureCreateView(texture, &descriptor);
}

void WaitForSubmittedWork() {
  WGPUQueueWorkDoneCallbackInfo callback{};
  // In this mode the callback can run only inside wgpuInstanceWaitAny. Its body is empty because
  // only the completion of the work matters.
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUQueueWorkDoneStatus, WGPUStringView, void*, void*) {};
  WGPUFutureWaitInfo wait{wgpuQueueOnSubmittedWorkDone(g_queue, callback), 0};
  // The timeout is in nanoseconds, so this blocks for at most one second.
  wgpuInstanceWaitAny(g_instance, 1, &wait, 1'000'000'000);
}

void ConfigureSurface() {
  // Works on a copy, so the device handle is not stored in the shared configuration.
  WGPUSurfaceConfiguration config = g_graphicsConfig.surfaceConfig;
  config.device = g_device;
  wgpuSurfaceConfigure(g_surface, &config);
  g_surfaceConfigured = true;
}
}  // namespace

TextureWithSampler& TextureWithSampler::operator=(TextureWithSampler&& other) noexcept {
  // Without this check a self-move would release the handles in reset() and then carry on with an
  // empty object.
  if (this == &other) return *this;
  reset();
  // Each exchange leaves the source empty, so every reference has one owner and is not released
  // twice.
  texture = std::exchange(other.texture, nullptr);
  view = std::exchange(other.view, nullptr);
  size = std::exchange(other.size, WGPUExtent3D{0, 1, 1});
  format = std::exchange(other.format, WGPUTextureFormat_Undefined);
  sampler = std::exchange(other.sampler, nullptr);
  return *this;
}

void TextureWithSampler::reset() {
  if (sampler != nullptr) wgpuSamplerRelease(sampler);
  if (view != nullptr) wgpuTextureViewRelease(view);
  if (texture != nullptr) wgpuTextureRelease(texture);
  texture = nullptr;
  view = nullptr;
  sampler = nullptr;
  // Width 0 marks an empty target. Clamped widths are at least 1, so resize_swapchain never
  // mistakes a reset frame buffer for one that already fits.
  size = {0, 1, 1};
  format = WGPUTextureFormat_Undefined;
}

// The first 8-bit RGBA or BGRA entry decides, so the order of the list matters. An sRGB entry
// yields its plain counterpart, which avoids an extra sRGB encoding when shader output is written.
// With no such entry the first format is taken, and an empty list gives Undefined.
WGPUTextureFormat best_surface_format(std::span<const WGPUTextureFormat> formats) {
  for (const WGPUTextureFormat format : formats) {
    switch (format) {
      case WGPUTextureFormat_RGBA8Unorm:
      case WGPUTextureFormat_BGRA8Unorm: return format;
      case WGPUTextureFormat_RGBA8UnormSrgb: return WGPUTextureFormat_RGBA8Unorm;
      case WGPUTextureFormat_BGRA8UnormSrgb: return WGPUTextureFormat_BGRA8Unorm;
      default: break;
    }
  }
  return formats.empty() ? WGPUTextureFormat_Undefined : formats.front();
}

// Prefers modes that do not hold the frame rate to the display's refresh. Vulkan tries Mailbox
// before Immediate, Metal tries Immediate alone, and other backends try Immediate before Mailbox.
WGPUPresentMode best_present_mode(WGPUBackendType backend, std::span<const WGPUPresentMode> modes) {
  auto offered = [&](WGPUPresentMode mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); };
  WGPUPresentMode order[2] = {WGPUPresentMode_Immediate, WGPUPresentMode_Mailbox};
  size_t count = 2;
  if (backend == WGPUBackendType_Vulkan) {
    std::swap(order[0], order[1]);
  } else if (backend == WGPUBackendType_Metal) {
    count = 1;
  }
  for (size_t i = 0; i < count; ++i) {
    if (offered(order[i])) return order[i];
  }
  Log.warn("Surface supports neither Immediate nor Mailbox; falling back to Fifo. Presentation is capped at the "
           "display refresh rate, so the game may run slower than its own pace and frame interpolation cannot exceed "
           "the refresh rate.");
  // Fifo needs no check against the list, because WebGPU requires every surface to support it.
  return WGPUPresentMode_Fifo;
}

// Shrinks the size to the limit while roughly keeping its aspect ratio. With limit 8192,
// 10000x5000 becomes 8192x4096: the width is over, so the height is scaled to 5000 * 8192 / 10000.
ClampedSize clamp_to_texture_limit(uint32_t width, uint32_t height, uint32_t limit) {
  if (!IsLimit(limit)) return {width, height};
  // 64-bit values keep the products below from overflowing 32 bits.
  uint64_t w = width, h = height;
  if (w > limit) {
    // Uses the old width, so it must come before the width is overwritten. The floor of 1 keeps a
    // very flat size from losing its height altogether.
    h = std::max<uint64_t>(1, h * limit / w);
    w = limit;
  }
  // Tests the height after the first step may have reduced it, so a size that already fits is not
  // shrunk twice.
  if (h > limit) {
    w = std::max<uint64_t>(1, w * limit / h);
    h = limit;
  }
  return {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

// Applies the adapter limit first, then one common scale for the side cap and the pixel budget.
// For 8192x8192 with a limit of 16384 the sides pass, but the area is over budget: the scale is
// sqrt(33177600 / 67108864) = 0.703125, giving 5760x5760.
ClampedSize clamp_to_frame_buffer_budget(uint32_t width, uint32_t height, uint32_t limit) {
  ClampedSize size = clamp_to_texture_limit(width, height, limit);
  const double practical = IsLimit(limit) ? std::min(limit, kPracticalMaxSide) : kPracticalMaxSide;
  const double w = size.width, h = size.height;
  double scale = std::min({1.0, practical / w, practical / h});
  // Area grows with the square of the scale, hence the square root.
  if (w * h > static_cast<double>(kPixelBudget)) scale = std::min(scale, std::sqrt(kPixelBudget / (w * h)));
  if (scale < 1.0) {
    // Rounding down keeps the product within the budget, and the floor of 1 keeps both sides valid
    // for a texture.
    size.width = static_cast<uint32_t>(std::max(1.0, std::floor(w * scale)));
    size.height = static_cast<uint32_t>(std::max(1.0, std::floor(h * scale)));
  }
  return size;
}

bool create_surface() {
  SDL_Window* window = window_hooks().sdl_window();
  if (window == nullptr) {
    Log.error("Failed to create surface: no window");
    return false;
  }
  // The chained descriptor is owned by this local, so it stays alive until the surface has been
  // created.
  const auto source = utils::SetupWindowAndGetSurfaceDescriptor(window);
  if (source == nullptr) {
    Log.error("Failed to create surface descriptor for current window");
    return false;
  }
  // Comes after the window and descriptor checks, so a failure in those leaves the current surface
  // in place.
  release_surface();
  WGPUSurfaceDescriptor descriptor{};
  descriptor.nextInChain = source.get();
  descriptor.label = Label("Surface");
  g_surface = wgpuInstanceCreateSurface(g_instance, &descriptor);
  if (g_surface == nullptr) {
    Log.error("Failed to create surface");
    return false;
  }
  return true;
}

void release_surface() {
  if (g_surface == nullptr) return;
  // The flag keeps a surface that was created but not yet configured from being unconfigured.
  if (g_surfaceConfigured) wgpuSurfaceUnconfigure(g_surface);
  g_surfaceConfigured = false;
  wgpuSurfaceRelease(g_surface);
  g_surface = nullptr;
  // Lets the queue finish submitted work before returning. The wait is skipped when the instance,
  // device or queue is already gone.
  if (g_instance != nullptr && g_device != nullptr && g_queue != nullptr) WaitForSubmittedWork();
}

// Returns true when a surface exists afterwards, even if a zero window size meant it was not
// configured. With `force` the surface is recreated; otherwise an existing one is kept and
// configured again.
bool refresh_surface(bool force) {
  if (g_instance == nullptr || g_device == nullptr) return false;
  if (!window_hooks().is_presentable()) {
    release_surface();
    return false;
  }
  if ((force || g_surface == nullptr) && !create_surface()) return false;
  // The last configured size stands in when there is no window to ask.
  uint32_t fbWidth = g_graphicsConfig.surfaceConfig.width, fbHeight = g_graphicsConfig.surfaceConfig.height;
  uint32_t nativeWidth = fbWidth, nativeHeight = fbHeight;
  if (window_hooks().sdl_window() != nullptr) {
    const TesseraWindowSize size = window_hooks().window_size();
    fbWidth = size.fb_width;
    fbHeight = size.fb_height;
    nativeWidth = size.native_fb_width;
    nativeHeight = size.native_fb_height;
  }
  // Forced because a newly created surface must be configured even when no size has changed.
  if (fbWidth != 0 && fbHeight != 0) resize_swapchain(fbWidth, fbHeight, nativeWidth, nativeHeight, true);
  return true;
}

// Two sizes are handled separately: the surface takes the native window size, while the render
// targets take the larger of the window's frame-buffer size and the configured one, then the
// clamp. A zero in any argument leaves everything as it was.
void resize_swapchain(uint32_t fbWidth, uint32_t fbHeight, uint32_t surfaceWidth, uint32_t surfaceHeight, bool force) {
  if (g_surface == nullptr || g_device == nullptr || fbWidth == 0 || fbHeight == 0 || surfaceWidth == 0 ||
      surfaceHeight == 0) {
    return;
  }
  const auto [efbWidth, efbHeight] = window_hooks().configured_fb_size();
  // The maximum is taken per axis, so the result can have an aspect ratio that neither input has.
  // For 1280x720 and 640x960 it is 1280x960.
  const uint32_t requestedWidth = std::max(fbWidth, efbWidth);
  const uint32_t requestedHeight = std::max(fbHeight, efbHeight);
  const uint32_t limit = g_graphicsConfig.maxTextureSize;
  const auto [width, height] = clamp_to_frame_buffer_budget(requestedWidth, requestedHeight, limit);
  if (width != requestedWidth || height != requestedHeight) {
    Log.warn("Render target {}x{} exceeds the safe framebuffer budget (adapter max {}, practical max {} / {} pixels); "
             "clamping to {}x{}",
             requestedWidth, requestedHeight, limit, kPracticalMaxSide, kPixelBudget, width, height);
  }
  WGPUSurfaceConfiguration& surface = g_graphicsConfig.surfaceConfig;
  const bool sameSurface = surface.width == surfaceWidth && surface.height == surfaceHeight;
  // Compares with the clamped size, which is what the targets were created with. Comparing the
  // requested size would rebuild them on every call once clamping applies.
  const bool sameFrameBuffer = g_frameBuffer.size.width == width && g_frameBuffer.size.height == height;
  if (sameSurface && sameFrameBuffer) {
    if (force) ConfigureSurface();
    return;
  }
  surface_hooks().frame_buffers_replaced();
  // An override would otherwise keep hiding the new frame buffer from current_present_source.
  clear_present_source_override();
  surface.width = surfaceWidth;
  surface.height = surfaceHeight;
  ConfigureSurface();

  // The new texture is created before the move assignment releases the old one, so both exist for
  // a moment.
  g_frameBuffer = create_render_texture(width, height, true);
  g_frameBufferResolved = create_render_texture(width, height, false);
  // The fields are filled one by one below, so the old handles must be released here or they would
  // leak.
  g_depthBuffer.reset();
  WGPUTextureDescriptor depth{};
  depth.label = Label("Depth texture");
  depth.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding;
  depth.dimension = WGPUTextureDimension_2D;
  depth.size = {width, height, 1};
  depth.format = g_graphicsConfig.depthFormat;
  depth.mipLevelCount = 1;
  // Must equal the sample count of g_frameBuffer, since attachments of one render pass have to
  // agree on it.
  depth.sampleCount = g_graphicsConfig.sampleCount;
  g_depthBuffer.texture = wgpuDeviceCreateTexture(g_device, &depth);
  g_depthBuffer.view = CreateDefaultView(g_depthBuffer.texture, "Depth texture view");
  g_depthBuffer.sampler = CreateClampedLinearSampler("Depth sampler");
  g_depthBuffer.size = {width, height, 1};
  g_depthBuffer.format = g_graphicsConfig.depthFormat;
  if (g_CopyBindGroup != nullptr) wgpuBindGroupRelease(g_CopyBindGroup);
  // The old bind group still refers to the previous view, so a new one is made from the replaced
  // target.
  g_CopyBindGroup = create_copy_bind_group(present_source());
}

// Creates a colour target in the surface's format, with its view and sampler. `multisampled` asks
// for the configured sample count, which may itself be 1. The recorded size is the clamped one and
// can be smaller than requested.
TextureWithSampler create_render_texture(uint32_t width, uint32_t height, bool multisampled) {
  const WGPUTextureFormat format = g_graphicsConfig.surfaceConfig.format;
  if (width == 0 || height == 0) {
    Log.fatal("Invalid render texture size! {}x{}, multisampled {}, format {}", width, height, multisampled,
              texture_format_name(format));
  }
  const auto [w, h] = clamp_to_texture_limit(width, height, g_graphicsConfig.maxTextureSize);
  WGPUTextureDescriptor descriptor{};
  descriptor.label = Label("Render texture");
  // WebGPU refuses copy usages on multisampled textures.
  const uint32_t sampleCount = multisampled ? g_graphicsConfig.sampleCount : 1;
  descriptor.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding;
  if (sampleCount == 1) descriptor.usage |= WGPUTextureUsage_CopyDst | WGPUTextureUsage_CopySrc;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {w, h, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = sampleCount;
  TextureWithSampler result;
  result.texture = wgpuDeviceCreateTexture(g_device, &descriptor);
  result.view = CreateDefaultView(result.texture, "Render texture view");
  result.size = {w, h, 1};
  result.format = format;
  result.sampler = CreateClampedLinearSampler("Render sampler");
  return result;
}

// With two or more samples the resolved texture is the source, because the copy shader reads a
// single-sampled texture.
const TextureWithSampler& present_source() {
  return g_graphicsConfig.sampleCount >= 2 ? g_frameBufferResolved : g_frameBuffer;
}

// Adds a reference to every non-null handle it returns, so replacing the targets or the override
// cannot free them while the result is in use.
PresentSource current_present_source() {
  if (g_presentSourceOverrideActive && g_presentSourceOverrideBindGroup != nullptr) {
    wgpuBindGroupAddRef(g_presentSourceOverrideBindGroup);
    if (g_presentSourceOverrideTexture != nullptr) wgpuTextureAddRef(g_presentSourceOverrideTexture);
    return {g_presentSourceOverrideBindGroup, g_presentSourceOverrideTexture, g_presentSourceOverrideSize,
            g_presentSourceOverrideFormat};
  }
  const TextureWithSampler& source = present_source();
  if (g_CopyBindGroup != nullptr) wgpuBindGroupAddRef(g_CopyBindGroup);
  if (source.texture != nullptr) wgpuTextureAddRef(source.texture);
  return {g_CopyBindGroup, source.texture, source.size, source.format};
}

// Takes over the caller's references without adding its own. Passing a handle that is already
// stored needs a fresh reference, because the stored one is released first.
void set_present_source_override(WGPUBindGroup bindGroup, WGPUTexture texture, WGPUExtent3D size,
                                 WGPUTextureFormat format) {
  if (g_presentSourceOverrideBindGroup != nullptr) wgpuBindGroupRelease(g_presentSourceOverrideBindGroup);
  if (g_presentSourceOverrideTexture != nullptr) wgpuTextureRelease(g_presentSourceOverrideTexture);
  g_presentSourceOverrideBindGroup = bindGroup;
  g_presentSourceOverrideTexture = texture;
  g_presentSourceOverrideSize = size;
  g_presentSourceOverrideFormat = format;
  g_presentSourceOverrideActive = true;
}

void clear_present_source_override() {
  g_presentSourceOverrideActive = false;
  if (g_presentSourceOverrideBindGroup != nullptr) wgpuBindGroupRelease(g_presentSourceOverrideBindGroup);
  if (g_presentSourceOverrideTexture != nullptr) wgpuTextureRelease(g_presentSourceOverrideTexture);
  g_presentSourceOverrideBindGroup = nullptr;
  g_presentSourceOverrideTexture = nullptr;
  g_presentSourceOverrideSize = {0, 1, 1};
  g_presentSourceOverrideFormat = WGPUTextureFormat_Undefined;
}

// Fits the aspect ratio inside the target and centres it. For 1920x1080 and 4:3 the full width
// would need 1440 rows, so the height stays 1080, the width becomes 1440 and x is 240. For
// 1000x1000 and 2:1 the height is 500 and y is 250.
Viewport calculate_present_viewport_for_aspect(uint32_t targetWidth, uint32_t targetHeight, float aspect) {
  // The negated comparison also rejects NaN. Invalid input gives a default Viewport.
  if (targetWidth == 0 || targetHeight == 0 || !(aspect > 0.0f)) return {};
  const float inverse = 1.0f / aspect;
  const long unclampedHeight = std::lround(static_cast<double>(targetWidth) * static_cast<double>(inverse));
  long h = std::min<long>(unclampedHeight == 0 ? 1 : unclampedHeight, targetHeight);
  long w = targetWidth;
  if (unclampedHeight >= static_cast<long>(targetHeight)) {
    w = std::lround(static_cast<double>(aspect) * static_cast<double>(h));
    w = std::min<long>(w == 0 ? 1 : w, targetWidth);
  }
  // Integer halving keeps the origin on a whole pixel; an odd leftover pixel goes to the right or
  // bottom edge.
  return Viewport{static_cast<float>((static_cast<long>(targetWidth) - w) / 2),
                  static_cast<float>((static_cast<long>(targetHeight) - h) / 2),
                  static_cast<float>(w),
                  static_cast<float>(h),
                  0.0f,
                  1.0f};
}

Viewport calculate_present_viewport(uint32_t targetWidth, uint32_t targetHeight, uint32_t sourceWidth,
                                    uint32_t sourceHeight) {
  if (targetWidth == 0 || targetHeight == 0 || sourceWidth == 0 || sourceHeight == 0) return {};
  const float aspect = static_cast<float>(sourceWidth) / static_cast<float>(sourceHeight);
  if (!(aspect > 0.0f)) return {};
  return calculate_present_viewport_for_aspect(targetWidth, targetHeight, aspect);
}

WGPUShaderModule create_wgsl_module(const char* code, const char* label) {
  WGPUShaderSourceWGSL source = WGPU_SHADER_SOURCE_WGSL_INIT;
  source.code = Label(code);
  WGPUShaderModuleDescriptor descriptor = WGPU_SHADER_MODULE_DESCRIPTOR_INIT;
  // The chained struct lives on this stack frame, which is enough because it is read during the
  // create call below.
  descriptor.nextInChain = &source.chain;
  descriptor.label = Label(label);
  return wgpuDeviceCreateShaderModule(g_device, &descriptor);
}

void create_copy_pipeline() {
  WGPUShaderModule module = create_wgsl_module(kCopyShader, "XFB Copy Module");

  WGPUBindGroupLayoutEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].visibility = WGPUShaderStage_Fragment;
  // Has to match the linear sampler created for the render targets; a non-filtering binding would
  // refuse it.
  entries[0].sampler.type = WGPUSamplerBindingType_Filtering;
  entries[1].binding = 1;
  entries[1].visibility = WGPUShaderStage_Fragment;
  entries[1].texture.sampleType = WGPUTextureSampleType_Float;
  entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
  entries[1].texture.multisampled = false;
  WGPUBindGroupLayoutDescriptor layoutDescriptor{};
  layoutDescriptor.entryCount = 2;
  layoutDescriptor.entries = entries;
  if (g_CopyBindGroupLayout != nullptr) wgpuBindGroupLayoutRelease(g_CopyBindGroupLayout);
  g_CopyBindGroupLayout = wgpuDeviceCreateBindGroupLayout(g_device, &layoutDescriptor);

  WGPUPipelineLayoutDescriptor pipelineLayoutDescriptor{};
  pipelineLayoutDescriptor.bindGroupLayoutCount = 1;
  pipelineLayoutDescriptor.bindGroupLayouts = &g_CopyBindGroupLayout;
  WGPUPipelineLayout pipelineLayout = wgpuDeviceCreatePipelineLayout(g_device, &pipelineLayoutDescriptor);

  WGPUColorTargetState target{};
  // The pipeline is tied to this format, so the surface format must be chosen before this runs,
  // and a later change needs a new pipeline.
  target.format = g_graphicsConfig.surfaceConfig.format;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = Label("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor descriptor{};
  descriptor.layout = pipelineLayout;
  descriptor.vertex.module = module;
  descriptor.vertex.entryPoint = Label("vs_main");
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
  descriptor.primitive.frontFace = WGPUFrontFace_CCW;
  descriptor.primitive.cullMode = WGPUCullMode_None;
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = 0xFFFFFFFFu;
  descriptor.fragment = &fragment;
  if (g_CopyPipeline != nullptr) wgpuRenderPipelineRelease(g_CopyPipeline);
  g_CopyPipeline = wgpuDeviceCreateRenderPipeline(g_device, &descriptor);
  // The pipeline keeps what it needs from the layout and module, so only the local references end
  // here.
  wgpuPipelineLayoutRelease(pipelineLayout);
  wgpuShaderModuleRelease(module);
}

WGPUBindGroup create_copy_bind_group(WGPUTextureView view, WGPUSampler sampler) {
  WGPUBindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].sampler = sampler;
  entries[1].binding = 1;
  entries[1].textureView = view;
  WGPUBindGroupDescriptor descriptor{};
  // Bindings 0 and 1 follow this layout: the sampler first, then the texture view.
  descriptor.layout = g_CopyBindGroupLayout;
  descriptor.entryCount = 2;
  descriptor.entries = entries;
  return wgpuDeviceCreateBindGroup(g_device, &descriptor);
}

WGPUBindGroup create_copy_bind_group(const TextureWithSampler& texture) {
  return create_copy_bind_group(texture.view, texture.sampler);
}
}  // namespace tessera::webgpu
