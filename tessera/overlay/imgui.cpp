// Dear ImGui glue over Debian's 1.86 with the layer's own SDL2 platform side and, on the SDL renderer, the
// library's SDL renderer backend. The library keeps its own file functions.
#include "tessera/overlay/imgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tessera/core/config.h"
#include "tessera/core/logging.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/sqlite.h"
#include "tessera/gpu/wgpu_strings.h"
#include "tessera/overlay/imgui_platform.h"
#include "tessera/overlay/imgui_renderer.h"
#include "tessera/overlay/imgui_sdl_renderer.h"
#include "tessera/window/window.h"

// Runs one Dear ImGui context from creation to shutdown and has its frames drawn either into a
// WebGPU pass or on the SDL renderer. create_context comes first, then initialize chooses the
// drawing path in g_useSdlRenderer. Each frame goes from new_frame through render_frame_data to
// render or draw_window_overlay, and g_frameDataBuilt keeps it from being ended twice. Added
// textures stay in two lists, one for each path, until shutdown releases them.
static_assert(IMGUI_VERSION_NUM == 18600, "the glue is written for Dear ImGui 1.86");

namespace tessera::imgui {
namespace {
const Module Log{"tessera::imgui"};

// ImGui keeps only the pointer it is given as LogFilename, so the text must outlive the context.
std::string g_imguiLog;
bool g_useSdlRenderer = false;
// The window scale of the last started frame; 0 means that there was none yet.
float g_scale = 0.0f;
bool g_frameDataBuilt = false;
std::vector<SDL_Texture*> g_sdlTextures;
std::vector<ImageTexture> g_wgpuTextures;

void remove_legacy_ini_file(const char* directory) {
  if (directory == nullptr || *directory == '\0') return;
  // With an error code the removal does not throw, so a missing or locked file cannot stop the
  // start.
  std::error_code ignored;
  std::filesystem::remove(fs_path_from_string(directory) / "imgui.ini", ignored);
}

bool platform_ready() { return ImGui::GetCurrentContext() != nullptr && platform::ready(); }

void* add_sdl_texture(uint32_t width, uint32_t height, const uint8_t* rgba) {
  SDL_Texture* texture = sdl::create_static_rgba_texture(window::get_sdl_renderer(), static_cast<int>(width),
                                                         static_cast<int>(height), rgba);
  if (texture == nullptr) {
    Log.error("Failed to create ImGui texture: {}", SDL_GetError());
    return nullptr;
  }
  g_sdlTextures.push_back(texture);
  return texture;
}

void* add_gpu_texture(uint32_t width, uint32_t height, const uint8_t* rgba) {
  const ImageTexture image =
      create_image_texture(webgpu::g_device, width, height, rgba, "imgui texture", "imgui texture view");
  // ImGui gets only the view, but shutdown has to release the texture as well, so both are kept.
  g_wgpuTextures.push_back(image);
  return image.view;
}
}  // namespace

void create_context() {
  if (ImGui::GetCurrentContext() != nullptr) return;
  // The static_assert checks only the headers compiled against; this checks the library actually
  // running.
  if (std::strcmp(ImGui::GetVersion(), kImGuiVersion) != 0) {
    Log.fatal("Dear ImGui {} is installed; this build needs {}", ImGui::GetVersion(), kImGuiVersion);
  }
  // The library's own check of the version and of the data layout.
  ImGui::DebugCheckVersionAndDataLayout(kImGuiVersion, sizeof(ImGuiIO), sizeof(ImGuiStyle), sizeof(ImVec2),
                                        sizeof(ImVec4), sizeof(ImDrawVert), sizeof(ImDrawIdx));
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  remove_legacy_ini_file(g_config.configDirectory);
  remove_legacy_ini_file(g_config.cacheDirectory);
  g_imguiLog = std::string(g_config.cacheDirectory != nullptr ? g_config.cacheDirectory : "") + "/imgui.log";
  // Window positions and other settings live for one run only.
  io.IniFilename = nullptr;
  io.LogFilename = g_imguiLog.c_str();
  ImGui::LoadIniSettingsFromMemory("");
  io.WantSaveIniSettings = false;
}

void initialize() {
  if (ImGui::GetCurrentContext() == nullptr) return;
  SDL_Window* sdlWindow = window::get_sdl_window();
  SDL_Renderer* sdlRenderer = window::get_sdl_renderer();
  platform::init(sdlWindow);
  // Chosen here for the functions below, which read the flag instead of asking the window again.
  g_useSdlRenderer = sdlRenderer != nullptr;
  if (g_useSdlRenderer) {
    std::string_view whyNot;
    // A failure is only reported: ImGui frames still run, and new_frame then builds the font atlas
    // itself.
    if (!sdl_renderer_init(sdlRenderer, whyNot)) Log.warn("The overlay is not drawn on the SDL renderer: {}", whyNot);
  } else {
    renderer_init(webgpu::g_device, webgpu::g_graphicsConfig.surfaceConfig.format);
  }
}

void shutdown() {
  if (ImGui::GetCurrentContext() != nullptr) {
    // The backends go before the context, because the platform side still clears its entries in
    // ImGuiIO.
    if (g_useSdlRenderer && sdl_renderer_initialized()) sdl_renderer_shutdown();
    if (!g_useSdlRenderer && renderer_initialized()) renderer_shutdown();
    platform::shutdown();
    ImGui::DestroyContext();
  }
  // Outside the context test, so textures added without a context are released too.
  for (SDL_Texture* texture : g_sdlTextures) sdl::destroy_texture(texture);
  for (const ImageTexture& image : g_wgpuTextures) {
    wgpuTextureViewRelease(image.view);
    wgpuTextureRelease(image.texture);
  }
  g_sdlTextures.clear();
  g_wgpuTextures.clear();
  g_useSdlRenderer = false;
  g_scale = 0.0f;
  g_frameDataBuilt = false;
}

bool process_event(const SDL_Event& event) {
  if (!platform_ready()) return false;
  return platform::take_event(event);
}

void poll_window() {
  if (platform_ready()) platform::poll();
}

bool wants_capture_event(const SDL_Event& event) {
  // The flags are those ImGui worked out when its latest frame started, so the answer can lag
  // behind by a frame.
  if (ImGui::GetCurrentContext() == nullptr) return false;
  const ImGuiIO& io = ImGui::GetIO();
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      return io.WantCaptureKeyboard || io.WantTextInput;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    // Touch follows the mouse flag; there is no separate one for fingers.
    case SDL_FINGERMOTION:
      return io.WantCaptureMouse;
    default:
      return false;
  }
}

void new_frame(const TesseraWindowSize& size) {
  if (!platform_ready()) return;
  ImVec2 displaySize(static_cast<float>(size.width), static_cast<float>(size.height));
  // Pixels per window unit: a width of 1280 with a 2560 pixel framebuffer gives 2. An empty window
  // gives 1 instead of a division by zero.
  ImVec2 framebufferScale(size.width != 0 ? static_cast<float>(size.native_fb_width) / size.width : 1.0f,
                          size.height != 0 ? static_cast<float>(size.native_fb_height) / size.height : 1.0f);
  ImGuiIO& io = ImGui::GetIO();
  if (g_useSdlRenderer) {
    // As the window's thread read the renderer last: SDL is not called here.
    const window::RendererView renderer = window::renderer_view();
    const float sx = renderer.scaleX, sy = renderer.scaleY;
    // A scaled renderer has its own units: 1920 output pixels at scale 1.5 become a display width
    // of 1280 with a framebuffer scale of 1.5. A scale within 0.0001 of 1 keeps the window's
    // sizes.
    if (sx > 0 && sy > 0 && (std::fabs(sx - 1.0f) > 0.0001f || std::fabs(sy - 1.0f) > 0.0001f)) {
      displaySize =
          ImVec2(static_cast<float>(renderer.outputWidth) / sx, static_cast<float>(renderer.outputHeight) / sy);
      framebufferScale = ImVec2(sx, sy);
    }
    if (sdl_renderer_initialized()) {
      sdl_renderer_new_frame();
    } else if (!io.Fonts->IsBuilt()) {
      io.Fonts->Build();  // nothing draws the atlas, but a frame needs it built
    }
    g_scale = size.scale;
  } else {
    if (size.scale != g_scale) {
      // On the first frame g_scale is still 0 and creation is left to the readiness test below;
      // only a later change of scale forces it here.
      if (g_scale > 0) renderer_create_device_objects();
      g_scale = size.scale;
    }
    if (!renderer_device_objects_ready()) renderer_create_device_objects();
  }
  // The input, the time step and the display size must be in ImGuiIO before NewFrame, which reads
  // them.
  platform::start_frame();
  io.DisplayFramebufferScale = framebufferScale;
  io.DisplaySize = displaySize;
  ImGui::NewFrame();
  g_frameDataBuilt = false;
}

void render_frame_data() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  // Only a started frame can be ended.
  if (g_frameDataBuilt || context == nullptr || !context->WithinFrameScope) return;
  // Before Render, while the frame's cursor and mouse requests are still current.
  if (platform_ready()) platform::end_frame();
  ImGui::Render();
  ImGui::GetDrawData()->FramebufferScale = ImGui::GetIO().DisplayFramebufferScale;
  g_frameDataBuilt = true;
}

namespace {
// The frame's draw data, recorded first when that has not happened; null when there is none to draw.
ImDrawData* recorded_draw_data() {
  render_frame_data();
  if (!g_frameDataBuilt) return nullptr;
  ImDrawData* drawData = ImGui::GetDrawData();
  return drawData != nullptr && drawData->Valid ? drawData : nullptr;
}
}  // namespace

void render(WGPURenderPassEncoder pass) {
  // Called before the renderer test, so the ImGui frame is ended here on the SDL renderer too;
  // draw_window_overlay then finds it recorded.
  ImDrawData* drawData = recorded_draw_data();
  // The SDL renderer shows the overlay alone, drawn by the window's thread.
  if (drawData == nullptr || g_useSdlRenderer) return;
  wgpuRenderPassEncoderPushDebugGroup(pass, webgpu::Label("Tessera: Dear Imgui"));
  renderer_draw(*drawData, pass);
  wgpuRenderPassEncoderPopDebugGroup(pass);
}

void draw_window_overlay() {
  if (!g_useSdlRenderer || !sdl_renderer_initialized()) return;
  if (ImDrawData* drawData = recorded_draw_data()) sdl_renderer_draw(window::get_sdl_renderer(), *drawData);
}

void* add_texture(uint32_t width, uint32_t height, const uint8_t* rgba) {
  if (width == 0 || height == 0 || rgba == nullptr) return nullptr;
  // The window is asked directly, because g_useSdlRenderer stays false until initialize has run.
  return window::get_sdl_renderer() != nullptr ? add_sdl_texture(width, height, rgba)
                                               : add_gpu_texture(width, height, rgba);
}
}  // namespace tessera::imgui

void* tessera_imgui_add_texture(uint32_t width, uint32_t height, const uint8_t* rgba) {
  return tessera::imgui::add_texture(width, height, rgba);
}
