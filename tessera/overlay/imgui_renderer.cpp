// Dear ImGui on WebGPU: the draw lists' vertices and indices go to two buffers by queue writes, each command is a
// scissored indexed draw with its texture's bind group.
#include "tessera/overlay/imgui_renderer.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "tessera/gpu/wgpu_strings.h"

namespace tessera::imgui {
namespace {
// Draws ImGui's triangle lists with a single pipeline whose objects live in one shared
// RendererState. renderer_init only records the device and target format;
// renderer_create_device_objects then builds the pipeline, the common bind group and the font
// texture, after which renderer_draw has something to work with. Each draw grows the buffers if
// needed, uploads vertices, indices and the projection through the queue, binds them to the
// caller's pass and replays the commands. Textures travel through ImGui as WGPUTextureView values,
// and each view gets a cached bind group on first use. Nothing here locks, so callers must not
// overlap.
constexpr const char* kShader = R"(
struct Uniforms {
  projection : mat4x4<f32>,
};
@group(0) @binding(0) var<uniform> uniforms : Uniforms;
@group(0) @binding(1) var image_sampler : sampler;
@group(1) @binding(0) var image : texture_2d<f32>;

struct VertexInput {
  @location(0) position : vec2<f32>,
  @location(1) uv : vec2<f32>,
  @location(2) color : vec4<f32>,
};

struct VertexOutput {
  @builtin(position) position : vec4<f32>,
  @location(0) color : vec4<f32>,
  @location(1) uv : vec2<f32>,
};

@vertex
fn vs_main(in : VertexInput) -> VertexOutput {
  var out : VertexOutput;
  out.position = uniforms.projection * vec4<f32>(in.position, 0.0, 1.0);
  out.color = in.color;
  out.uv = in.uv;
  return out;
}

@fragment
fn fs_main(in : VertexOutput) -> @location(0) vec4<f32> {
  return in.color * textureSample(image, image_sampler, in.uv);
}
)";

// Room added whenever a buffer grows, so that small changes do not reallocate every frame.
constexpr uint64_t kVertexSlack = 5000;
// Both slacks count elements, not bytes; renderer_draw multiplies them by the element size, so
// 10000 two-byte indices give 20000 spare bytes.
constexpr uint64_t kIndexSlack = 10000;

// `size` is the allocated capacity in bytes, not the part the current frame uses, and it must go
// back to 0 whenever the buffer is dropped.
struct GrowableBuffer {
  WGPUBuffer buffer = nullptr;
  uint64_t size = 0;
};

// Every handle here except the device is owned and released by release_device_objects. A null
// device means renderer_init has not run, and a null pipeline means the device objects do not
// exist yet.
struct RendererState {
  WGPUDevice device = nullptr;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  WGPURenderPipeline pipeline = nullptr;
  WGPUBindGroupLayout commonLayout = nullptr;
  WGPUBindGroupLayout imageLayout = nullptr;
  WGPUBuffer uniforms = nullptr;
  WGPUSampler sampler = nullptr;
  WGPUBindGroup commonGroup = nullptr;
  WGPUTexture fontTexture = nullptr;
  WGPUTextureView fontView = nullptr;
  GrowableBuffer vertices;
  GrowableBuffer indices;
  // Owns one bind group per texture view seen by image_group. The groups are built against
  // imageLayout, so they have to go whenever that layout is recreated.
  std::unordered_map<WGPUTextureView, WGPUBindGroup> imageGroups;
  // Scratch bytes shared by the vertex and index uploads of a frame. Each upload clears it first
  // but keeps its capacity, so steady frames do not allocate.
  std::vector<uint8_t> staging;
};

RendererState& state() {
  static RendererState s;
  return s;
}

// Nulls the handle after releasing it, so a second call does nothing and the null checks elsewhere
// can tell what exists.
template <typename T>
void release(T& handle, void (*releaser)(T)) {
  if (handle != nullptr) releaser(handle);
  handle = nullptr;
}

// Works on a partly built or empty state, because null handles are skipped. Both renderer_shutdown
// and every rebuild go through it.
void release_device_objects() {
  RendererState& s = state();
  for (auto& [view, group] : s.imageGroups) wgpuBindGroupRelease(group);
  s.imageGroups.clear();
  release(s.pipeline, wgpuRenderPipelineRelease);
  release(s.commonGroup, wgpuBindGroupRelease);
  release(s.commonLayout, wgpuBindGroupLayoutRelease);
  release(s.imageLayout, wgpuBindGroupLayoutRelease);
  release(s.uniforms, wgpuBufferRelease);
  release(s.sampler, wgpuSamplerRelease);
  release(s.fontView, wgpuTextureViewRelease);
  release(s.fontTexture, wgpuTextureRelease);
  release(s.vertices.buffer, wgpuBufferRelease);
  release(s.indices.buffer, wgpuBufferRelease);
  s.vertices.size = s.indices.size = 0;
  // The atlas still holds the font view just released as its texture id. Clearing it keeps later
  // draw lists from naming a dead view and makes renderer_device_objects_ready return false. The
  // context may already be destroyed at shutdown, hence the check.
  if (ImGui::GetCurrentContext() != nullptr) ImGui::GetIO().Fonts->SetTexID(nullptr);
}

// Group 0 holds what stays the same for the whole frame, and group 1 holds the image that changes
// between commands. The numbers must match the @group and @binding attributes in kShader. The
// caller releases the returned pipeline layout, while the two bind group layouts stay in the state
// for making groups later.
WGPUPipelineLayout create_layouts(RendererState& s) {
  WGPUBindGroupLayoutEntry common[2]{};
  common[0].binding = 0;
  common[0].visibility = WGPUShaderStage_Vertex;
  common[0].buffer.type = WGPUBufferBindingType_Uniform;
  // One mat4x4<f32> is 16 floats of 4 bytes, or 64 bytes; the uniform buffer and its bind group
  // entry use the same size.
  common[0].buffer.minBindingSize = 64;
  common[1].binding = 1;
  common[1].visibility = WGPUShaderStage_Fragment;
  common[1].sampler.type = WGPUSamplerBindingType_Filtering;
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = webgpu::Label("ImGui common bind group layout");
  descriptor.entryCount = 2;
  descriptor.entries = common;
  s.commonLayout = wgpuDeviceCreateBindGroupLayout(s.device, &descriptor);

  WGPUBindGroupLayoutEntry image{};
  image.binding = 0;
  image.visibility = WGPUShaderStage_Fragment;
  image.texture.sampleType = WGPUTextureSampleType_Float;
  image.texture.viewDimension = WGPUTextureViewDimension_2D;
  descriptor.label = webgpu::Label("ImGui image bind group layout");
  descriptor.entryCount = 1;
  descriptor.entries = &image;
  s.imageLayout = wgpuDeviceCreateBindGroupLayout(s.device, &descriptor);
  WGPUBindGroupLayout layouts[2] = {s.commonLayout, s.imageLayout};
  WGPUPipelineLayoutDescriptor pipelineLayout{};
  pipelineLayout.label = webgpu::Label("ImGui pipeline layout");
  pipelineLayout.bindGroupLayoutCount = 2;
  pipelineLayout.bindGroupLayouts = layouts;
  return wgpuDeviceCreatePipelineLayout(s.device, &pipelineLayout);
}

// Needs s.device and s.format to be set. The pipeline has one sample and no depth-stencil state,
// so it only fits passes with a single-sampled colour target and no depth-stencil attachment.
void create_pipeline(RendererState& s) {
  WGPUPipelineLayout layout = create_layouts(s);
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = webgpu::Label(kShader);
  WGPUShaderModuleDescriptor moduleDescriptor{};
  moduleDescriptor.nextInChain = &source.chain;
  moduleDescriptor.label = webgpu::Label("ImGui shader module");
  WGPUShaderModule module = wgpuDeviceCreateShaderModule(s.device, &moduleDescriptor);

  WGPUVertexAttribute attributes[3]{};
  attributes[0] = {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, pos), 0};
  attributes[1] = {nullptr, WGPUVertexFormat_Float32x2, offsetof(ImDrawVert, uv), 1};
  // ImGui packs a colour into four bytes; Unorm8x4 hands them to the shader as floats from 0 to 1,
  // so a byte of 255 arrives as 1.0.
  attributes[2] = {nullptr, WGPUVertexFormat_Unorm8x4, offsetof(ImDrawVert, col), 2};
  WGPUVertexBufferLayout vertexLayout{};
  vertexLayout.stepMode = WGPUVertexStepMode_Vertex;
  vertexLayout.arrayStride = sizeof(ImDrawVert);
  vertexLayout.attributeCount = 3;
  vertexLayout.attributes = attributes;

  WGPUBlendState blend{};
  blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha};
  // Alpha uses One rather than SrcAlpha for the source, so that coverage accumulates. Drawing
  // alpha 0.5 over an opaque pixel gives 0.5 + 1 * 0.5 = 1, where SrcAlpha would give 0.25 + 0.5 =
  // 0.75 and leave the target partly transparent.
  blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  WGPUColorTargetState target{};
  target.format = s.format;
  target.blend = &blend;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = webgpu::Label("fs_main");
  fragment.targetCount = 1;
  fragment.targets = &target;

  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = webgpu::Label("ImGui pipeline");
  descriptor.layout = layout;
  descriptor.vertex.module = module;
  descriptor.vertex.entryPoint = webgpu::Label("vs_main");
  descriptor.vertex.bufferCount = 1;
  descriptor.vertex.buffers = &vertexLayout;
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.frontFace = WGPUFrontFace_CW;
  // With no culling, the winding of ImGui's triangles does not matter.
  descriptor.primitive.cullMode = WGPUCullMode_None;
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = 0xFFFFFFFFu;
  descriptor.multisample.alphaToCoverageEnabled = false;
  descriptor.fragment = &fragment;
  s.pipeline = wgpuDeviceCreateRenderPipeline(s.device, &descriptor);
  // The pipeline keeps what it needs from the module and the layout, so the local references can
  // be dropped at once.
  wgpuShaderModuleRelease(module);
  wgpuPipelineLayoutRelease(layout);
}

// Must run after create_pipeline, which makes commonLayout. The matrix itself is left unwritten
// here; write_projection fills it on every draw.
void create_common_group(RendererState& s) {
  WGPUBufferDescriptor buffer{};
  buffer.label = webgpu::Label("ImGui uniforms");
  buffer.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  buffer.size = 64;
  s.uniforms = wgpuDeviceCreateBuffer(s.device, &buffer);
  WGPUSamplerDescriptor sampler{};
  sampler.label = webgpu::Label("ImGui sampler");
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = WGPUAddressMode_ClampToEdge;
  sampler.magFilter = sampler.minFilter = WGPUFilterMode_Linear;
  sampler.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  sampler.lodMaxClamp = 32.0f;
  sampler.maxAnisotropy = 1;
  s.sampler = wgpuDeviceCreateSampler(s.device, &sampler);
  WGPUBindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].buffer = s.uniforms;
  entries[0].size = 64;
  entries[1].binding = 1;
  entries[1].sampler = s.sampler;
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = webgpu::Label("ImGui common bind group");
  descriptor.layout = s.commonLayout;
  descriptor.entryCount = 2;
  descriptor.entries = entries;
  s.commonGroup = wgpuDeviceCreateBindGroup(s.device, &descriptor);
}

void create_font_texture(RendererState& s) {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Builds the atlas first if it is not built yet. The pixels remain the atlas's property and are
  // only read here.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  const ImageTexture font = create_image_texture(s.device, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                 pixels, "ImGui font texture", "ImGui font texture view");
  s.fontTexture = font.texture;
  s.fontView = font.view;
  // ImGui copies this id into the commands that draw text, and renderer_draw casts it back to a
  // view.
  io.Fonts->SetTexID(static_cast<ImTextureID>(s.fontView));
}

// Returns a group owned by the cache, so callers must not release it. The view is the key, and the
// entry stays until release_device_objects.
WGPUBindGroup image_group(RendererState& s, WGPUTextureView view) {
  const auto found = s.imageGroups.find(view);
  if (found != s.imageGroups.end()) return found->second;
  WGPUBindGroupEntry entry{};
  entry.binding = 0;
  entry.textureView = view;
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = webgpu::Label("ImGui image bind group");
  descriptor.layout = s.imageLayout;
  descriptor.entryCount = 1;
  descriptor.entries = &entry;
  WGPUBindGroup group = wgpuDeviceCreateBindGroup(s.device, &descriptor);
  s.imageGroups.emplace(view, group);
  return group;
}

// Replaces a buffer too small for `bytes` by one with slack to spare.
void reserve(RendererState& s, GrowableBuffer& buffer, uint64_t bytes, uint64_t slack, WGPUBufferUsage usage,
             const char* label) {
  if (buffer.buffer != nullptr && buffer.size >= bytes) return;
  release(buffer.buffer, wgpuBufferRelease);
  WGPUBufferDescriptor descriptor{};
  descriptor.label = webgpu::Label(label);
  descriptor.usage = usage | WGPUBufferUsage_CopyDst;
  // Rounding up to a multiple of 4 leaves room for the padding that upload adds. For 101 indices,
  // 202 + 20000 + 3 = 20205 is cut to 20204 bytes.
  descriptor.size = (bytes + slack + 3) & ~uint64_t{3};
  buffer.buffer = wgpuDeviceCreateBuffer(s.device, &descriptor);
  buffer.size = descriptor.size;
}

// Concatenates one kind of data of every list, padded to the 4-byte multiple that queue writes need.
template <typename T>
void upload(RendererState& s, const ImDrawData& drawData, const ImVector<T> ImDrawList::*member,
                const GrowableBuffer& buffer) {
  s.staging.clear();
  for (int list = 0; list < drawData.CmdListsCount; ++list) {
    const ImVector<T>& items = drawData.CmdLists[list]->*member;
    const auto* bytes = reinterpret_cast<const uint8_t*>(items.Data);
    s.staging.insert(s.staging.end(), bytes, bytes + items.size_in_bytes());
  }
  // Three 2-byte indices take 6 bytes and are padded to 8; no command refers to the padding.
  s.staging.resize((s.staging.size() + 3) & ~size_t{3}, 0);
  WGPUQueue queue = wgpuDeviceGetQueue(s.device);
  wgpuQueueWriteBuffer(queue, buffer.buffer, 0, s.staging.data(), s.staging.size());
  wgpuQueueRelease(queue);
}

// Maps ImGui's coordinates, with y pointing down, to clip space, with y pointing up. For a display
// at (0, 0) of 800 x 600, x scales by 2/800 and shifts by -1, and y scales by -2/600 and shifts by
// 1, so (0, 0) becomes (-1, 1) and (800, 600) becomes (1, -1). The depth is 0.5 throughout.
// renderer_draw has already rejected empty sizes, which would divide by zero.
void write_projection(RendererState& s, const ImDrawData& drawData) {
  const float left = drawData.DisplayPos.x;
  const float right = drawData.DisplayPos.x + drawData.DisplaySize.x;
  const float top = drawData.DisplayPos.y;
  const float bottom = drawData.DisplayPos.y + drawData.DisplaySize.y;
  // Column-major, as WGSL reads mat4x4.
  const float projection[16] = {
      2.0f / (right - left),           0.0f, 0.0f, 0.0f, 0.0f, 2.0f / (top - bottom), 0.0f, 0.0f, 0.0f, 0.0f, 0.5f,
      0.0f, (right + left) / (left - right), (top + bottom) / (bottom - top), 0.5f, 1.0f,
  };
  WGPUQueue queue = wgpuDeviceGetQueue(s.device);
  wgpuQueueWriteBuffer(queue, s.uniforms, 0, projection, sizeof(projection));
  wgpuQueueRelease(queue);
}

// Binds everything but the image group, which renderer_draw sets for each command. It runs again
// when a command asks for a state reset, because a user callback may have changed the pass. Width
// and height are in framebuffer pixels.
void setup_render_state(RendererState& s, WGPURenderPassEncoder pass, float width, float height) {
  wgpuRenderPassEncoderSetViewport(pass, 0, 0, width, height, 0, 1);
  wgpuRenderPassEncoderSetPipeline(pass, s.pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, s.commonGroup, 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, s.vertices.buffer, 0, WGPU_WHOLE_SIZE);
  static_assert(sizeof(ImDrawIdx) == 2, "the index format is Uint16");
  wgpuRenderPassEncoderSetIndexBuffer(pass, s.indices.buffer, WGPUIndexFormat_Uint16, 0, WGPU_WHOLE_SIZE);
}
}  // namespace

ImageTexture create_image_texture(WGPUDevice device, uint32_t width, uint32_t height, const void* rgba,
                                  const char* label, const char* viewLabel) {
  WGPUTextureDescriptor descriptor{};
  descriptor.label = webgpu::Label(label);
  descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = WGPUTextureFormat_RGBA8Unorm;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  ImageTexture image{wgpuDeviceCreateTexture(device, &descriptor), nullptr};
  WGPUTextureViewDescriptor view{};
  view.label = webgpu::Label(viewLabel);
  view.format = WGPUTextureFormat_RGBA8Unorm;
  view.dimension = WGPUTextureViewDimension_2D;
  view.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  view.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
  view.aspect = WGPUTextureAspect_All;
  image.view = wgpuTextureCreateView(image.texture, &view);
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = image.texture;
  destination.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  // Rows are tightly packed, 4 bytes a pixel: a width of 100 gives 400. Queue writes do not need
  // the 256-byte row alignment that buffer-to-texture copies do.
  layout.bytesPerRow = width * 4;
  layout.rowsPerImage = height;
  WGPUQueue queue = wgpuDeviceGetQueue(device);
  // The pixels are copied during the call, so the caller may free them once this function returns.
  wgpuQueueWriteTexture(queue, &destination, rgba, size_t{layout.bytesPerRow} * height, &layout, &descriptor.size);
  wgpuQueueRelease(queue);
  return image;
}

// Needs a current ImGui context and creates no GPU objects. The device is stored without adding a
// reference, so it has to outlive the renderer.
void renderer_init(WGPUDevice device, WGPUTextureFormat targetFormat) {
  RendererState& s = state();
  s.device = device;
  s.format = targetFormat;
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = "tessera_webgpu";
  // Lets ImGui split a list past 65536 vertices into commands with their own VtxOffset, which
  // 16-bit indices could not reach otherwise; renderer_draw adds that offset.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

bool renderer_initialized() { return state().device != nullptr; }

// May run after the ImGui context is gone, in which case only the renderer's own state is reset.
void renderer_shutdown() {
  release_device_objects();
  RendererState& s = state();
  s.device = nullptr;
  s.format = WGPUTextureFormat_Undefined;
  s.staging = {};
  if (ImGui::GetCurrentContext() != nullptr) {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = nullptr;
    io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
  }
}

// Does nothing before renderer_init. Old objects go first, so a repeated call does not leak them
// and no cached image group survives with an old layout. The pipeline comes first because it
// creates the layouts the later steps use.
void renderer_create_device_objects() {
  RendererState& s = state();
  if (s.device == nullptr) return;
  release_device_objects();
  create_pipeline(s);
  create_common_group(s);
  create_font_texture(s);
}

// The order of the tests matters: ImGui is asked only once the pipeline and font view exist, so
// before that no context is needed.
bool renderer_device_objects_ready() {
  const RendererState& s = state();
  return s.pipeline != nullptr && s.fontView != nullptr && ImGui::GetIO().Fonts->IsBuilt() &&
         ImGui::GetIO().Fonts->TexID != nullptr;
}

void renderer_draw(const ImDrawData& drawData, WGPURenderPassEncoder pass) {
  RendererState& s = state();
  const float width = drawData.DisplaySize.x * drawData.FramebufferScale.x;
  const float height = drawData.DisplaySize.y * drawData.FramebufferScale.y;
  // Covers missing device objects, a minimised window and a frame without vertices; nothing is
  // recorded into the pass.
  if (s.pipeline == nullptr || width <= 0 || height <= 0 || drawData.TotalVtxCount <= 0) return;
  reserve(s, s.vertices, uint64_t{sizeof(ImDrawVert)} * drawData.TotalVtxCount, kVertexSlack * sizeof(ImDrawVert),
          WGPUBufferUsage_Vertex, "ImGui vertex buffer");
  reserve(s, s.indices, uint64_t{sizeof(ImDrawIdx)} * drawData.TotalIdxCount, kIndexSlack * sizeof(ImDrawIdx),
          WGPUBufferUsage_Index, "ImGui index buffer");
  upload(s, drawData, &ImDrawList::VtxBuffer, s.vertices);
  upload(s, drawData, &ImDrawList::IdxBuffer, s.indices);
  write_projection(s, drawData);
  // Has to follow both reserve calls, since growing replaces the buffer handles that are bound
  // here.
  setup_render_state(s, pass, width, height);

  const ImVec2 origin = drawData.DisplayPos;
  const ImVec2 scale = drawData.FramebufferScale;
  uint32_t vertexBase = 0;
  uint32_t indexBase = 0;
  for (int list = 0; list < drawData.CmdListsCount; ++list) {
    const ImDrawList& drawList = *drawData.CmdLists[list];
    for (const ImDrawCmd& command : drawList.CmdBuffer) {
      if (command.UserCallback != nullptr) {
        // ImDrawCallback_ResetRenderState is a marker value rather than a function, so it must be
        // recognised and never called.
        if (command.UserCallback == ImDrawCallback_ResetRenderState) {
          setup_render_state(s, pass, width, height);
        } else {
          command.UserCallback(&drawList, &command);
        }
        continue;
      }
      // Clip rectangles are in display coordinates and may reach outside the target, while WebGPU
      // rejects a scissor that does. With origin (0, 0), scale 2 and a 1600 x 1200 target, the
      // clip (-10, 20, 100, 900) becomes x 0 to 200 and y 40 to 1200, a scissor of 200 x 1160.
      // Clamping at 0 also keeps the unsigned casts valid.
      const float x0 = std::max((command.ClipRect.x - origin.x) * scale.x, 0.0f);
      const float y0 = std::max((command.ClipRect.y - origin.y) * scale.y, 0.0f);
      const float x1 = std::min((command.ClipRect.z - origin.x) * scale.x, width);
      const float y1 = std::min((command.ClipRect.w - origin.y) * scale.y, height);
      if (x1 <= x0 || y1 <= y0 || command.ElemCount == 0) continue;
      const auto view = static_cast<WGPUTextureView>(command.GetTexID());
      if (view == nullptr) continue;
      wgpuRenderPassEncoderSetBindGroup(pass, 1, image_group(s, view), 0, nullptr);
      wgpuRenderPassEncoderSetScissorRect(pass, static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                          static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0));
      // Command offsets are relative to their own list, so the list's start in the joined buffers
      // is added. If the first list has 100 vertices and 150 indices, a command of the second with
      // IdxOffset 30 and VtxOffset 0 starts at index 180 with base vertex 100.
      wgpuRenderPassEncoderDrawIndexed(pass, command.ElemCount, 1, indexBase + command.IdxOffset,
                                       static_cast<int32_t>(vertexBase + command.VtxOffset), 0);
    }
    // Advances even when all of the list's commands were skipped, because upload copied its data
    // regardless.
    vertexBase += static_cast<uint32_t>(drawList.VtxBuffer.Size);
    indexBase += static_cast<uint32_t>(drawList.IdxBuffer.Size);
  }
}
}  // namespace tessera::imgui
