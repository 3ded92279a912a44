// The overlay's per-frame driver and event handler: hotkeys, the input-block rule, the start-up screen, the
// shader-compilation and FPS corners, the quit prompt and cursor hiding.
#include "hle/overlay/settings_overlay.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "config/config_setters.h"
#include "hle/overlay/controller_names.h"
#include "hle/overlay/controller_page.h"
#include "hle/overlay/overlay_frame.h"
#include "hle/overlay/overlay_menus.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/rebind.h"
#include "hle/pad/controller_mapping_wizard.h"
#include "hle/pad/input_bindings.h"
#include "hle/pad/pad_input.h"
#include "hle/pad/wii_remote_input.h"
#include "hle/wpad/remote_channels.h"
#include "hle/wpad/remote_events.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/present.h"
#include "tessera/pipeline_cache/pipeline_cache.h"

namespace settings_overlay {
// Runs the overlay for one frame in Draw: it polls input, follows the renderer's display mode,
// steps the shader wait, draws corners, menu and prompts, then decides whether the game may
// receive input. HandleEvents passes SDL events to the hotkeys, which change the same globals as
// the widgets. Those flags meet in InputBlockedNow, while StartupScreenVisible combines the strap
// input, the shader wait and the frame counter. HandleEscape and ToggleTopBar apply the input
// block themselves instead of leaving it to the next draw.
bool g_topBarVisible = false;
bool g_exitPromptOpen = false;
// The state UpdateCursor last applied; SDL and ImGui are touched only when the wanted state
// differs from it.
bool g_cursorHidden = false;
SteadyClock::time_point g_lastMouseActivity{};
uint64_t g_presentedFrame = 0;
std::atomic<bool> g_strapInputAccepted{false};
// The largest value keeps the frame test in StartupScreenVisible true until a real dismissal frame
// is set.
uint64_t g_startupDismissFrame = ~uint64_t{0};
bool g_bootShadersReady = false;
bool g_bootShaderNotice = false;
// The zero time point means that the wait has not begun.
SteadyClock::time_point g_bootShaderWaitStart{};

namespace {
void (*g_quitAction)() = nullptr;
constexpr float kCornerMargin = 10.0f;
constexpr float kCornerAlpha = 0.55f;
constexpr ImGuiWindowFlags kCornerFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                          ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// The renderer opens the ImGui frame; without one (no renderer yet) nothing is drawn.
bool ImGuiFrameOpen() {
  const ImGuiContext* context = ImGui::GetCurrentContext();
  // WithinFrameScope comes from imgui_internal.h and is true only between NewFrame and the end of
  // the frame; opening a window outside it would trip ImGui's assertions.
  return context != nullptr && context->WithinFrameScope;
}

// A negative count is raised to 0 first, since -1 cast to uint32_t would read as 4294967295 queued
// pipelines.
uint32_t QueuedPipelines() { return static_cast<uint32_t>(std::max(tessera_get_queued_pipeline_count(), 0)); }

// With the menu bar shown, the corners move down by its height so that they do not sit under it.
float CornerY() { return g_topBarVisible ? ImGui::GetFrameHeight() + kCornerMargin : kCornerMargin; }

void FollowDisplayMode() {
  const int32_t mode = tessera_get_display_mode();
  // Modes outside 0 to 2 are dropped because the value indexes kDisplayModeConfigNames below. An
  // unchanged mode returns early, so the configuration is written only on a change.
  if (mode == g_displayMode || mode < 0 || mode > 2) return;
  g_displayMode = mode;
  RuntimeConfigFile::SetDisplayMode(kDisplayModeConfigNames[static_cast<size_t>(mode)]);
}

void UpdateCursor(SteadyClock::time_point now) {
  const bool recent = now - g_lastMouseActivity < kCursorIdle;
  // Once the mouse has been idle for kCursorIdle with the bar closed, the cursor is hidden
  // whatever the remote code says; otherwise CursorShouldHide decides.
  const bool hide = (g_topBarVisible || recent) ? TorvikWiimote::CursorShouldHide() : true;
  if (hide == g_cursorHidden) return;
  ImGuiIO& io = ImGui::GetIO();
  if (hide) {
    // Without this flag ImGui's platform backend may set the cursor itself and undo the hiding.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  } else {
    io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
  }
  // SDL2 faults on a cursor change once its video subsystem has been shut down.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
  g_cursorHidden = hide;
}

// Leaves a window and a style variable open, so each call needs an EndCorner. The pivot picks the
// point of the window that lands on the position: x = 1 pins the right edge, and longer text then
// grows to the left.
void BeginCorner(const char* title, ImVec2 position, ImVec2 pivot) {
  ImGui::SetNextWindowPos(position, ImGuiCond_Always, pivot);
  ImGui::SetNextWindowBgAlpha(kCornerAlpha);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(7.0f, 4.0f));
  ImGui::Begin(title, nullptr, kCornerFlags);
  ImGui::SetWindowFontScale(0.85f);
}

void EndCorner() {
  ImGui::End();
  ImGui::PopStyleVar();
}

void DrawShaderCorner(uint32_t queued) {
  // The start-up screen has its own shader notice, so the corner stays away until that screen is
  // gone.
  if (StartupScreenVisible() || queued == 0) return;
  BeginCorner("Shader Compilation Status", ImVec2(kCornerMargin, CornerY()), ImVec2(0.0f, 0.0f));
  ImGui::TextUnformatted(ShaderCompilationText(queued).c_str());
  EndCorner();
}

void DrawFpsCorner() {
  TesseraPresentTiming timing{};
  tessera_get_present_timing(&timing);
  if (!g_showFps) return;
  const float width = ImGui::GetIO().DisplaySize.x;
  BeginCorner("FPS Overlay", ImVec2(width - kCornerMargin, CornerY()), ImVec2(1.0f, 0.0f));
  const FpsLines lines = FpsOverlayLines(timing);
  ImGui::TextUnformatted(lines.fps.c_str());
  if (!lines.motion.empty()) ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.25f, 1.0f), "%s", lines.motion.c_str());
  EndCorner();
}

void CenteredText(const char* text) {
  const float width = ImGui::GetWindowSize().x;
  // Text wider than the window starts at 0 instead of being pushed off the left edge.
  ImGui::SetCursorPosX(std::max(0.0f, (width - ImGui::CalcTextSize(text).x) / 2.0f));
  ImGui::TextUnformatted(text);
}

void DrawInputHint(const ImGuiViewport& viewport) {
  ImGui::SetNextWindowPos(
      ImVec2(viewport.Pos.x + viewport.Size.x / 2.0f, viewport.Pos.y + ImGui::GetFrameHeight() + kCornerMargin),
      ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(kCornerAlpha);
  ImGui::Begin("Settings input hint", nullptr, kCornerFlags);
  CenteredText("Settings open - game controls disabled.");
  CenteredText("Press F10 to return to the game.");
  ImGui::End();
}

void DrawRightAlignedItems() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float textWidth = ImGui::CalcTextSize("Hide (F10)").x + ImGui::CalcTextSize("X").x;
  // Two menu items take both texts, four frame paddings and one item spacing, with 8 pixels left
  // at the window's edge.
  const float x = ImGui::GetWindowWidth() - 8.0f - textWidth - 4.0f * style.FramePadding.x - style.ItemSpacing.x;
  // In a narrow window the items follow the last menu instead of being drawn over it.
  ImGui::SetCursorPosX(std::max(x, ImGui::GetCursorPosX()));
  if (ImGui::MenuItem("Hide (F10)")) g_topBarVisible = false;
  if (ImGui::MenuItem("X")) g_exitPromptOpen = true;
}

void DrawTopBar() {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::GetBackgroundDrawList()->AddRectFilled(viewport.Pos,
                                                ImVec2(viewport.Pos.x + viewport.Size.x, viewport.Pos.y + viewport.Size.y),
                                                IM_COL32(0, 0, 0, 70));
  DrawInputHint(viewport);
  // ImGui wants EndMainMenuBar only after a BeginMainMenuBar that returned true, hence the early
  // return.
  if (!ImGui::BeginMainMenuBar()) return;
  ImGui::TextUnformatted("Lanternfall");
  ImGui::Separator();
  DrawResolutionMenu();
  DrawGraphicsMenu();
  if (ImGui::BeginMenu("Controller settings")) {
    DrawControllerSettings();
    // The prompt is drawn inside the open menu, so the popup belongs to that menu's window.
    DrawRebindPrompt();
    ImGui::EndMenu();
  }
  DrawAudioMenu();
  DrawRightAlignedItems();
  ImGui::EndMainMenuBar();
}

void DrawQuitPrompt() {
  // Other code only sets the flag; the ImGui popup is opened here on the next draw. The other way
  // round, clearing the flag makes BeginPopupModal close the popup.
  if (g_exitPromptOpen && !ImGui::IsPopupOpen("Exit")) ImGui::OpenPopup("Exit");
  if (!ImGui::BeginPopupModal("Exit", &g_exitPromptOpen, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted("Quit the game?");
  if (ImGui::Button("Exit", ImVec2(120.0f, 0.0f))) RunQuitAction();
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f))) g_exitPromptOpen = false;
  if (!g_exitPromptOpen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void DrawStartupScreen(uint32_t queued) {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport.Pos);
  ImGui::SetNextWindowSize(viewport.Size);
  ImGui::SetNextWindowBgAlpha(1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 0.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::Begin("Lanternfall Startup", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
  ImGui::SetWindowFontScale(1.25f);
  // Measured after the font scale is set, because CalcTextSize uses the current window's scale.
  const ImVec2 nameSize = ImGui::CalcTextSize("Lanternfall");
  const ImVec2 namePos(std::max(0.0f, (viewport.Size.x - nameSize.x) / 2.0f),
                       std::max(0.0f, (viewport.Size.y - nameSize.y) / 2.0f));
  ImGui::SetCursorPos(namePos);
  ImGui::TextUnformatted("Lanternfall");
  if (g_bootShaderNotice && !g_bootShadersReady) {
    ImGui::SetWindowFontScale(0.9f);
    char text[96];
    std::snprintf(text, sizeof(text), "Compiling shaders, please hold on: %u remaining", queued);
    const float width = ImGui::CalcTextSize(text).x;
    // The notice starts 1.8 name heights below the top of the name: with a 20-pixel name at y =
    // 350 it stands at y = 386.
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, (viewport.Size.x - width) / 2.0f), namePos.y + 1.8f * nameSize.y));
    ImGui::TextUnformatted(text);
  }
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

bool IsKeyPress(const SDL_Event& event, int32_t scancode) {
  // Key repeats are left out, so holding a key toggles its hotkey once.
  return event.type == SDL_KEYDOWN && event.key.repeat == 0 && event.key.keysym.scancode == scancode;
}

void HandleSdlEvent(const SDL_Event& event) {
  controller_mapping_wizard::HandleSdlEvent(event);
  TorvikWiimote::HandleSdlEvent(event);
  bool hotkeys = true;
  // While a capture runs, the toggle, mute and Escape keys are not acted on, so they can be
  // pressed during it without changing the overlay. Backspace and Delete end the capture with the
  // kind's cleared value.
  if (g_rebind.active) {
    if (IsKeyPress(event, kBackspaceScancode) || IsKeyPress(event, kDeleteScancode)) {
      CompleteRebind(RebindClearValue(g_rebind.kind));
    } else {
      hotkeys = false;
    }
    if (g_rebind.active) hotkeys = false;
  }
  if (hotkeys) {
    if (IsKeyPress(event, kToggleScancode)) ToggleTopBar();
    // -1 means that no mute key is bound.
    if (!g_rebind.active && g_muteHotkey != -1 && IsKeyPress(event, g_muteHotkey)) SetMuted(!g_audioMuted);
    if (!g_rebind.active && IsKeyPress(event, kEscapeScancode)) HandleEscape();
  }
  // SDL numbers motion, button down, button up and wheel in a row, so the range covers these four
  // mouse events.
  if (event.type >= SDL_MOUSEMOTION && event.type <= SDL_MOUSEWHEEL) g_lastMouseActivity = SteadyClock::now();
}
}  // namespace

bool StartupScreenVisible() {
  // Three conditions must be met before the screen goes: strap input taken, shaders ready and the
  // dismissal frame reached.
  return !g_strapInputAccepted.load(std::memory_order_relaxed) || !g_bootShadersReady ||
         g_presentedFrame < g_startupDismissFrame;
}

bool InputBlockedNow() {
  return controller_mapping_wizard::IsActive() || g_rebind.active || g_exitPromptOpen || g_topBarVisible || StartupScreenVisible();
}

void ApplyInputBlockRule() {
  const bool blocked = InputBlockedNow();
  PADBlockInput(blocked);
  InputBindings::SetInputBlocked(blocked);
}

// Closes one layer per press: the quit prompt first, then the menu bar; with neither open it asks
// whether to quit.
void HandleEscape() {
  if (g_exitPromptOpen) {
    g_exitPromptOpen = false;
  } else if (g_topBarVisible) {
    g_topBarVisible = false;
  } else {
    g_exitPromptOpen = true;
  }
  ApplyInputBlockRule();
}

void ToggleTopBar() {
  g_topBarVisible = !g_topBarVisible;
  ApplyInputBlockRule();
}

void ResetStartupState() {
  // The strap and frame conditions are met from here on, so only the shader wait still holds the
  // start-up screen.
  g_strapInputAccepted = true;
  g_startupDismissFrame = 0;
  g_bootShadersReady = false;
  g_bootShaderNotice = false;
  g_bootShaderWaitStart = {};
  // Both gates open for now; ApplyInputBlockRule closes them again at the next draw if a condition
  // still holds.
  PADBlockInput(false);
  InputBindings::SetInputBlocked(false);
}

void StepBootShaders(SteadyClock::time_point now, uint32_t queued) {
  if (g_bootShadersReady) return;
  // The clock starts at the first step, not at the reset, so time before the first draw does not
  // count towards giving up.
  if (g_bootShaderWaitStart == SteadyClock::time_point{}) g_bootShaderWaitStart = now;
  if (queued > kBootShaderNoticeCount) g_bootShaderNotice = true;
  // Ready is latched: shaders queued later do not bring the screen back. The time limit keeps a
  // queue that never empties from holding it forever.
  if (queued == 0 || now - g_bootShaderWaitStart > kBootShaderGiveUp) g_bootShadersReady = true;
}

std::string ShaderCompilationText(uint32_t queued) {
  return std::to_string(queued) + " shader" + (queued == 1 ? "" : "s") + " compiling";
}

FpsLines FpsOverlayLines(const TesseraPresentTiming& timing) {
  // Before the first present there is no rate to show.
  if (timing.totalPresents == 0) return {"FPS: --", {}};
  char fps[48];
  std::snprintf(fps, sizeof(fps), "FPS: %.1f", timing.presentsPerSecond);
  FpsLines lines{fps, {}};
  // The second line appears only when the game produces clearly fewer frames than are presented.
  // At 60 presents per second the limit is 57: 30 produced frames add "Motion: 30.0", 58 add
  // nothing.
  if (timing.producedFramesPerSecond < 0.95 * timing.presentsPerSecond) {
    char motion[48];
    std::snprintf(motion, sizeof(motion), "Motion: %.1f", timing.producedFramesPerSecond);
    lines.motion = motion;
  }
  return lines;
}

void InstallQuitAction(void (*quit)()) { g_quitAction = quit; }

void RunQuitAction() {
  if (g_quitAction != nullptr) g_quitAction();
}

void AdvancePresentedFrame() { ++g_presentedFrame; }

void NotifyStrapInputAccepted() {
  bool expected = false;
  // The exchange lets one caller through. Accepted at presented frame 100, the dismissal frame is
  // 160, and later calls cannot move it.
  if (g_strapInputAccepted.compare_exchange_strong(expected, true)) g_startupDismissFrame = g_presentedFrame + 60;
}

void Draw() {
  // Comes before everything else, so the frame worker is waited for before this frame's state is
  // touched.
  tessera_wait_for_frame_worker();
  WiiRemoteInput::Poll();
  UpdateDualSensePlayerOne();
  ApplyConfiguredMappings();
  FollowDisplayMode();
  const bool frameOpen = ImGuiFrameOpen();
  const SteadyClock::time_point now = SteadyClock::now();
  if (frameOpen) UpdateCursor(now);
  StepBootShaders(now, QueuedPipelines());
  // Read again after the step, so the number drawn is the latest one.
  const uint32_t queued = QueuedPipelines();
  if (frameOpen) {
    DrawShaderCorner(queued);
    DrawFpsCorner();
    if (g_topBarVisible) DrawTopBar();
    DrawQuitPrompt();
    controller_mapping_wizard::Draw();
  }
  // Follows the widgets, so a menu closed or a prompt opened in this frame already counts. It runs
  // without an open ImGui frame too.
  ApplyInputBlockRule();
  if (frameOpen && StartupScreenVisible()) DrawStartupScreen(queued);
}

void HandleEvents(const TesseraEvent* events) {
  if (events == nullptr) return;
  // The array carries no length; the entry of kind TESSERA_NONE ends it and must be present.
  for (const TesseraEvent* event = events; event->kind != TESSERA_NONE; ++event) {
    if (event->kind == TESSERA_CONTROLLER_ADDED || event->kind == TESSERA_CONTROLLER_REMOVED) {
      ResetConfiguredControllerIndices();
    } else if (event->kind == TESSERA_SDL_EVENT) {
      HandleSdlEvent(event->sdl);
    }
  }
}
}  // namespace settings_overlay

extern "C" int32_t StrapScene__CheckInput_Skip() {
  settings_overlay::NotifyStrapInputAccepted();
  return 1;
}
