// Dear ImGui's SDL2 platform side (Dear ImGui 1.86's own backend does the same with SDL called wherever the frame
// starts): the window's thread reads SDL, the frame's starter feeds ImGui.
#include "tessera/overlay/imgui_platform.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessera/window/sdl_input.h"

namespace tessera::imgui::platform {
namespace {
// Carries input from SDL to Dear ImGui and ImGui's cursor, capture and mouse-move requests back to
// SDL. On the window's thread take_event collects events and poll reads the mouse and gamepad;
// start_frame moves both into ImGuiIO. end_frame leaves the requests that the next poll applies.
// The two sides meet in three records guarded by g_mutex, and SDL objects stay on the window's
// side. init must run before the others, and shutdown frees what it and the gamepad events opened.
constexpr int kThumbDeadZone = 8000;  // SDL's suggestion
// Keys, text bytes and focus changes kept while no ImGui frame starts (a paused game): later keys and text are
// dropped, the oldest focus change makes way for the newest.
constexpr size_t kPendingLimit = 1024;

// Input events the window's thread took since the last frame start.
struct PendingInput {
  float wheel = 0;
  float wheelH = 0;
  // Set by a press and not cleared by a release, so a click that begins and ends between two
  // frames still shows as down for one frame.
  std::array<bool, 3> pressed{};  // left, right, middle
  std::string text;
  std::vector<std::pair<int, bool>> keys;  // scancode, down
  // Empty when no key event came, in which case ImGui keeps the modifiers it has.
  std::optional<uint16_t> modifiers;
  std::vector<bool> focus;
};

// The mouse and the gamepad as the window's thread read them for the next frame.
struct PolledInput {
  // While this is false the position below is not filled in.
  bool mouseInWindow = false;
  float mouseX = 0;
  float mouseY = 0;
  std::array<bool, 3> down{};
  bool gamepad = false;
  std::array<float, ImGuiNavInput_COUNT> nav{};
};

// What the last ended ImGui frame asks of the window.
struct FrameRequests {
  // False until a frame has ended after init; poll then has nothing to apply.
  bool known = false;
  bool cursorChangeAllowed = true;
  ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
  bool drawsCursor = false;
  bool anyMouseDown = false;
  bool setMousePos = false;
  float mouseX = 0;
  float mouseY = 0;
};

// The state only the window's thread touches.
struct WindowSide {
  SDL_Window* window = nullptr;
  bool globalMouse = false;
  std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors{};
  // Empty means that the cursor now shown is unknown, so the next wanted one is set without being
  // compared.
  std::optional<ImGuiMouseCursor> shownCursor;  // ImGuiMouseCursor_None: hidden
  // Empty before the first request, so that even a first "no capture" is passed on to SDL.
  std::optional<bool> capturing;
  sdl::Gamepad* gamepad = nullptr;
  sdl::JoystickId gamepadId = -1;
};

std::mutex g_mutex;  // guards the three exchanged records
PendingInput g_pending;
PolledInput g_polled;
FrameRequests g_requests;
WindowSide g_side;
std::optional<std::chrono::steady_clock::time_point> g_lastFrame;  // the frame starter's
bool g_ready = false;

const char* GetClipboardText(void*) {
  // Static, so the returned pointer stays good after the call, until the next clipboard read
  // changes the text.
  static std::string text;
  char* sdlText = sdl::clipboard_text();
  text = sdlText != nullptr ? sdlText : "";
  sdl::free_text(sdlText);
  return text.c_str();
}

void SetClipboardText(void*, const char* text) { sdl::set_clipboard_text(text); }

void CreateCursors() {
  constexpr std::pair<ImGuiMouseCursor, SDL_SystemCursor> kCursors[] = {
      {ImGuiMouseCursor_Arrow, SDL_SYSTEM_CURSOR_ARROW},
      {ImGuiMouseCursor_TextInput, SDL_SYSTEM_CURSOR_IBEAM},
      {ImGuiMouseCursor_ResizeAll, SDL_SYSTEM_CURSOR_SIZEALL},
      {ImGuiMouseCursor_ResizeNS, SDL_SYSTEM_CURSOR_SIZENS},
      {ImGuiMouseCursor_ResizeEW, SDL_SYSTEM_CURSOR_SIZEWE},
      {ImGuiMouseCursor_ResizeNESW, SDL_SYSTEM_CURSOR_SIZENESW},
      {ImGuiMouseCursor_ResizeNWSE, SDL_SYSTEM_CURSOR_SIZENWSE},
      {ImGuiMouseCursor_Hand, SDL_SYSTEM_CURSOR_HAND},
      {ImGuiMouseCursor_NotAllowed, SDL_SYSTEM_CURSOR_NO},
  };
  // A shape left null here is replaced by the arrow when ImGui asks for it.
  for (const auto& [cursor, system] : kCursors) g_side.cursors[cursor] = sdl::create_system_cursor(system);
}

void SetKeyMap(ImGuiIO& io) {
  constexpr std::pair<ImGuiKey, SDL_Scancode> kKeys[] = {
      {ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
      {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
      {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
      {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
      {ImGuiKey_End, SDL_SCANCODE_END},          {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
      {ImGuiKey_Delete, SDL_SCANCODE_DELETE},    {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
      {ImGuiKey_Space, SDL_SCANCODE_SPACE},      {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
      {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},    {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
      {ImGuiKey_A, SDL_SCANCODE_A},              {ImGuiKey_C, SDL_SCANCODE_C},
      {ImGuiKey_V, SDL_SCANCODE_V},              {ImGuiKey_X, SDL_SCANCODE_X},
      {ImGuiKey_Y, SDL_SCANCODE_Y},              {ImGuiKey_Z, SDL_SCANCODE_Z},
  };
  // Tells ImGui which entry of KeysDown stands for each of its keys; start_frame fills that array
  // by scancode.
  for (const auto& [key, scancode] : kKeys) io.KeyMap[key] = scancode;
}

// The cursor the last frame asked for, the capture while a button is down and a requested mouse move.
void ApplyFrameRequests(const FrameRequests& requests, bool mouseInWindow) {
  if (!requests.known) return;
  const bool wanted = requests.anyMouseDown;
  // SDL is called only on a change. Capture keeps mouse motion coming when a drag leaves the
  // window.
  if (g_side.capturing != wanted) {
    sdl::capture_mouse(wanted);
    g_side.capturing = wanted;
  }
  // The pointer is moved only while the mouse counts as in the window, so it is not pulled away
  // from another program.
  if (mouseInWindow && requests.setMousePos) {
    sdl::warp_mouse_in_window(g_side.window, requests.mouseX, requests.mouseY);
  }
  if (!requests.cursorChangeAllowed) {
    // Someone else sets the cursor meanwhile: it is set again once ImGui may change it.
    g_side.shownCursor.reset();
    return;
  }
  // When ImGui draws its own cursor, the system's is hidden so that two are not seen.
  const ImGuiMouseCursor cursor = requests.drawsCursor ? ImGuiMouseCursor_None : requests.cursor;
  if (g_side.shownCursor == cursor) return;
  if (cursor == ImGuiMouseCursor_None) {
    sdl::show_cursor(false);
  } else {
    // ImGuiMouseCursor_None is -1 and was handled above, so the index is in range.
    SDL_Cursor* shape = g_side.cursors[cursor];
    sdl::set_cursor(shape != nullptr ? shape : g_side.cursors[ImGuiMouseCursor_Arrow]);
    sdl::show_cursor(true);
  }
  g_side.shownCursor = cursor;
}

void ReadMouse(PolledInput& polled) {
  const sdl::MouseState mouse = sdl::mouse_state();
  polled.down = {mouse.left, mouse.right, mouse.middle};
  SDL_Window* hovered = sdl::mouse_focus();
  SDL_Window* focused = sdl::keyboard_focus();
  // Keyboard focus also counts, so the position is still followed when the pointer has left the
  // focused window.
  polled.mouseInWindow = hovered == g_side.window || focused == g_side.window;
  if (!polled.mouseInWindow) return;
  polled.mouseX = mouse.x;
  polled.mouseY = mouse.y;
  int globalX = 0, globalY = 0, windowX = 0, windowY = 0;
  // The desktop position less the window's corner: 900 with the window at 300 gives 600. Outside
  // the window the result may be negative or larger than its size.
  if (g_side.globalMouse) {
    sdl::global_mouse_state(&globalX, &globalY);
    sdl::window_position(g_side.window, &windowX, &windowY);
    polled.mouseX = static_cast<float>(globalX - windowX);
    polled.mouseY = static_cast<float>(globalY - windowY);
  }
}

void ReadGamepad(PolledInput& polled) {
  polled.gamepad = g_side.gamepad != nullptr;
  if (!polled.gamepad) return;
  sdl::Gamepad* pad = g_side.gamepad;
  const auto button = [&](ImGuiNavInput nav, SDL_GameControllerButton b) {
    polled.nav[nav] = sdl::gamepad_button_down(pad, b) ? 1.0f : 0.0f;
  };
  const auto analog = [&](ImGuiNavInput nav, SDL_GameControllerAxis axis, int v0, int v1) {
    // Maps v0 to 0 and v1 to 1. A reading of 20000 to the right gives (20000 - 8000) / (32767 -
    // 8000) = 0.48. Inside the dead zone, or on the opposite side, the result is not positive and
    // the input stays 0.
    const float v = std::min(static_cast<float>(sdl::gamepad_axis(pad, axis) - v0) / static_cast<float>(v1 - v0), 1.0f);
    if (v > 0.0f && polled.nav[nav] < v) polled.nav[nav] = v;
  };
  button(ImGuiNavInput_Activate, SDL_CONTROLLER_BUTTON_A);
  button(ImGuiNavInput_Cancel, SDL_CONTROLLER_BUTTON_B);
  button(ImGuiNavInput_Menu, SDL_CONTROLLER_BUTTON_X);
  button(ImGuiNavInput_Input, SDL_CONTROLLER_BUTTON_Y);
  button(ImGuiNavInput_DpadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  button(ImGuiNavInput_DpadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  button(ImGuiNavInput_DpadUp, SDL_CONTROLLER_BUTTON_DPAD_UP);
  button(ImGuiNavInput_DpadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  button(ImGuiNavInput_FocusPrev, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  button(ImGuiNavInput_FocusNext, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  // The shoulder buttons each feed two inputs, switching windows and changing the tweak speed;
  // ImGui picks by context.
  button(ImGuiNavInput_TweakSlow, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  button(ImGuiNavInput_TweakFast, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  analog(ImGuiNavInput_LStickLeft, SDL_CONTROLLER_AXIS_LEFTX, -kThumbDeadZone, -32768);
  analog(ImGuiNavInput_LStickRight, SDL_CONTROLLER_AXIS_LEFTX, kThumbDeadZone, 32767);
  // SDL's vertical axis is negative upward. A reading of -32768 comes out slightly above 1 here
  // and is cut to 1 by the minimum in analog.
  analog(ImGuiNavInput_LStickUp, SDL_CONTROLLER_AXIS_LEFTY, -kThumbDeadZone, -32767);
  analog(ImGuiNavInput_LStickDown, SDL_CONTROLLER_AXIS_LEFTY, kThumbDeadZone, 32767);
}

// One gamepad drives ImGui's navigation: the first one added, held open until it is removed.
void TakeGamepadEvent(const SDL_Event& event) {
  const sdl::EventType type = sdl::event_type(event);
  if (type != sdl::EventType::GamepadAdded && type != sdl::EventType::GamepadRemoved) return;
  const std::optional<sdl::JoystickId> id = sdl::gamepad_joystick_id(event);
  if (!id) return;
  // Further gamepads are ignored while one is open. If opening gave null, the next one added gets
  // its turn.
  if (type == sdl::EventType::GamepadAdded && g_side.gamepad == nullptr) {
    g_side.gamepad = sdl::open_gamepad(*id);
    g_side.gamepadId = *id;
  } else if (type == sdl::EventType::GamepadRemoved && g_side.gamepad != nullptr && *id == g_side.gamepadId) {
    sdl::close_gamepad(g_side.gamepad);
    g_side.gamepad = nullptr;
    g_side.gamepadId = -1;
  }
}
}  // namespace

void init(SDL_Window* window) {
  ImGuiIO& io = ImGui::GetIO();
  static char marker = 0;
  io.BackendPlatformUserData = &marker;
  io.BackendPlatformName = "tessera_sdl2";
  // These flags let ImGui ask for cursor shapes and mouse moves, which ApplyFrameRequests carries
  // out.
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos;
  io.SetClipboardTextFn = SetClipboardText;
  io.GetClipboardTextFn = GetClipboardText;
  io.ClipboardUserData = nullptr;
  SetKeyMap(io);
  // Reset before the window and the cursors are stored, since they live in this same record.
  g_side = {};
  g_side.window = window;
  g_side.globalMouse = sdl::global_mouse_available();
  CreateCursors();
  // A click that focuses the window also reaches the widget under it.
  sdl::set_hint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  {
    // Input and requests from an earlier run must not reach the new context.
    std::lock_guard lock(g_mutex);
    g_pending = {};
    g_polled = {};
    g_requests = {};
  }
  g_lastFrame.reset();
  g_ready = true;
}

void shutdown() {
  // A second call, or one without init, does nothing.
  if (!g_ready) return;
  for (SDL_Cursor* cursor : g_side.cursors) {
    if (cursor != nullptr) sdl::free_cursor(cursor);
  }
  if (g_side.gamepad != nullptr) sdl::close_gamepad(g_side.gamepad);
  // Cleared once the SDL objects are freed, so no stale pointer is left for a later init.
  g_side = {};
  // The context may already be gone, in which case there are no entries to take back.
  if (ImGui::GetCurrentContext() != nullptr) {
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformUserData = nullptr;
    io.BackendPlatformName = nullptr;
  }
  g_ready = false;
}

bool ready() { return g_ready; }

bool take_event(const SDL_Event& event) {
  // Handled before the lock, because it touches only the window's side and opening a device would
  // hold up a frame start. Gamepad events still return false below.
  TakeGamepadEvent(event);
  std::lock_guard lock(g_mutex);
  switch (event.type) {
    case SDL_MOUSEWHEEL:
      // Only the direction of an event counts: x = 3 adds 1, the same as x = 1. Several events
      // between two frames add up.
      g_pending.wheelH += event.wheel.x > 0 ? 1.0f : event.wheel.x < 0 ? -1.0f : 0.0f;
      g_pending.wheel += event.wheel.y > 0 ? 1.0f : event.wheel.y < 0 ? -1.0f : 0.0f;
      return true;
    case SDL_MOUSEBUTTONDOWN:
      // Releases are not recorded; the state read by the next poll shows them.
      if (event.button.button == SDL_BUTTON_LEFT) g_pending.pressed[0] = true;
      if (event.button.button == SDL_BUTTON_RIGHT) g_pending.pressed[1] = true;
      if (event.button.button == SDL_BUTTON_MIDDLE) g_pending.pressed[2] = true;
      return true;
    case SDL_TEXTINPUT:
      // The size is tested before the append, so the last text may run past the limit, but it is
      // never cut inside a UTF-8 character.
      if (g_pending.text.size() < kPendingLimit) g_pending.text += event.text.text;
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (g_pending.keys.size() < kPendingLimit) {
        g_pending.keys.emplace_back(event.key.keysym.scancode, event.type == SDL_KEYDOWN);
      }
      // Stored even when the key itself was dropped, so the modifiers do not get stuck.
      g_pending.modifiers = event.key.keysym.mod;
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Dropping the oldest change keeps the final focus state right.
        if (g_pending.focus.size() >= kPendingLimit) g_pending.focus.erase(g_pending.focus.begin());
        g_pending.focus.push_back(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
      }
      return true;
    default: return false;
  }
}

void poll() {
  if (!g_ready) return;
  FrameRequests requests;
  {
    // The requests are copied out so that the SDL calls below run without the lock and cannot
    // stall a frame start.
    std::lock_guard lock(g_mutex);
    requests = g_requests;
  }
  PolledInput polled;
  // Comes first, because the requests need to know whether the mouse is in the window. A pointer
  // moved by them shows up only in the next poll.
  ReadMouse(polled);
  ApplyFrameRequests(requests, polled.mouseInWindow);
  ReadGamepad(polled);
  std::lock_guard lock(g_mutex);
  // Replaces the former reading instead of adding to it, so only the newest state counts.
  g_polled = polled;
}

void start_frame() {
  PendingInput pending;
  PolledInput polled;
  {
    std::lock_guard lock(g_mutex);
    // The swap empties the shared record, so each event is used once. The polled state is only
    // copied and serves again if no poll comes before the next frame.
    std::swap(pending, g_pending);
    polled = g_polled;
  }
  ImGuiIO& io = ImGui::GetIO();
  const auto now = std::chrono::steady_clock::now();
  // The first frame has no predecessor and is taken as a sixtieth of a second.
  io.DeltaTime = g_lastFrame ? std::chrono::duration<float>(now - *g_lastFrame).count() : 1.0f / 60.0f;
  // ImGui asserts that the time step is positive, and two frames could read the same clock value.
  if (io.DeltaTime <= 0.0f) io.DeltaTime = FLT_MIN;
  g_lastFrame = now;
  io.MouseWheelH += pending.wheelH;
  io.MouseWheel += pending.wheel;
  if (!pending.text.empty()) io.AddInputCharactersUTF8(pending.text.c_str());
  // Applied in order of arrival, so the last change of a key stands. A scancode outside the array
  // is skipped.
  for (const auto& [scancode, down] : pending.keys) {
    if (scancode >= 0 && scancode < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[scancode] = down;
  }
  if (pending.modifiers) {
    io.KeyShift = (*pending.modifiers & KMOD_SHIFT) != 0;
    io.KeyCtrl = (*pending.modifiers & KMOD_CTRL) != 0;
    io.KeyAlt = (*pending.modifiers & KMOD_ALT) != 0;
    io.KeySuper = (*pending.modifiers & KMOD_GUI) != 0;
  }
  for (const bool focused : pending.focus) io.AddFocusEvent(focused);
  // A button is down if it was pressed since the last frame or was held at the poll; either alone
  // would miss some clicks or drags.
  for (size_t i = 0; i < 3; ++i) io.MouseDown[i] = pending.pressed[i] || polled.down[i];
  // ImGui reads -FLT_MAX as no mouse present, so nothing stays hovered.
  io.MousePos = polled.mouseInWindow ? ImVec2(polled.mouseX, polled.mouseY) : ImVec2(-FLT_MAX, -FLT_MAX);
  // Cleared before the returns below, so a direction held when the gamepad goes away does not keep
  // moving the selection.
  for (size_t i = 0; i < polled.nav.size(); ++i) io.NavInputs[i] = 0.0f;
  if ((io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) == 0) return;
  if (!polled.gamepad) {
    io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    return;
  }
  for (size_t i = 0; i < polled.nav.size(); ++i) io.NavInputs[i] = polled.nav[i];
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
}

void end_frame() {
  const ImGuiIO& io = ImGui::GetIO();
  FrameRequests requests;
  requests.known = true;
  requests.cursorChangeAllowed = (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) == 0;
  // Must be read before the next NewFrame, which sets the cursor back to the arrow.
  requests.cursor = ImGui::GetMouseCursor();
  requests.drawsCursor = io.MouseDrawCursor;
  requests.anyMouseDown = ImGui::IsAnyMouseDown();
  requests.setMousePos = io.WantSetMousePos;
  // When a move is requested, MousePos holds the target ImGui has chosen.
  requests.mouseX = io.MousePos.x;
  requests.mouseY = io.MousePos.y;
  std::lock_guard lock(g_mutex);
  // If several frames end before the next poll, only the newest requests are applied.
  g_requests = requests;
}
}  // namespace tessera::imgui::platform
