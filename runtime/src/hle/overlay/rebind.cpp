// The capture of one binding: its start, the prompt that watches for a fresh input, and its completion.
#include "hle/overlay/rebind.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "config/config_setters.h"
#include "hle/overlay/controller_names.h"
#include "hle/overlay/controller_page.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/port_controller.h"
#include "hle/pad/pad_input.h"
#include "tessera/window/sdl_input.h"

namespace settings_overlay {
// Captures one binding at a time, with all its state in g_rebind. BeginRebind records which inputs
// are already held and sets a deadline. DrawRebindPrompt, called on each frame, opens the popup
// and compares the current input with that record, so that only a fresh press counts.
// CompleteRebind stores the result according to the kind and clears the active flag, which stops
// the watch loops and closes the popup.
RebindState g_rebind{};

namespace {
using Clock = std::chrono::steady_clock;
constexpr const char* kPromptTitle = "Rebind input";

// The entry's code, no input when the table has none.
uint32_t MappingCode(const PADButtonMapping* table, uint32_t count, uint16_t button) {
  const PADButtonMapping* entry = MappingFor(table, count, button);
  return entry != nullptr ? entry->nativeButton : ControllerNames::kNoInput;
}

void CompleteControllerButton(int32_t value) {
  const std::optional<uint32_t> id = GamepadId(PortGamepad(g_rebind.port));
  // If the port's controller was unplugged or exchanged during the capture, the binding is dropped
  // instead of landing on another device.
  if (!id || id != g_rebind.gamepadId) return;
  // The getters load the controller's mapping first, so the change lands in the loaded tables.
  uint32_t count = 0;
  uint32_t altCount = 0;
  const PADButtonMapping* primary = PADGetButtonMappings(g_rebind.port, &count);
  const PADButtonMapping* secondary = PADGetAltButtonMappings(g_rebind.port, &altCount);
  const PADButtonMapping mapping{static_cast<uint32_t>(value), g_rebind.target};
  if (g_rebind.alternate) {
    PADSetAltButtonMapping(g_rebind.port, mapping);
  } else {
    PADSetButtonMapping(g_rebind.port, mapping);
  }
  // The tables are read only now, after the setter, so the saved text holds the new code together
  // with the binding that was not changed.
  const uint32_t primaryCode = MappingCode(primary, count, g_rebind.target);
  const uint32_t secondaryCode = MappingCode(secondary, altCount, g_rebind.target);
  const std::string text = BindingText(primaryCode, secondaryCode);
  // The row number in kGameCubeButtons selects the configuration entry; a target without a row
  // gets no entry there.
  for (size_t row = 0; row < ControllerNames::kGameCubeButtons.size(); ++row) {
    if (ControllerNames::kGameCubeButtons[row].button == g_rebind.target) {
      RuntimeConfigFile::SetControllerButton(row, text);
    }
  }
  PADSerializeMappings();
}

// Key kinds: a key (never F10) or, outside the prompt's widgets, a mouse button newly down.
void WatchKeysAndMouse() {
  int length = 0;
  const uint8_t* keys = tessera::sdl::keyboard_state(&length);
  const int count = std::min(length, 512);
  for (int scancode = 1; scancode < count && g_rebind.active; ++scancode) {
    const uint8_t down = keys[scancode];
    if (down != 0 && g_rebind.keys[static_cast<size_t>(scancode)] == 0 && scancode != kReservedScancode) {
      CompleteRebind(scancode);
    }
    // Storing the current state lets a key that was held at the start count once it has been
    // released and pressed again.
    g_rebind.keys[static_cast<size_t>(scancode)] = down;
  }
  // The mute shortcut takes keys only. For the other kinds, a click on "Cancel" or "Clear mapping"
  // must not be captured as a mouse binding.
  if (g_rebind.kind == RebindKind::MuteHotkey || ImGui::IsAnyItemHovered()) return;
  const uint32_t mask = tessera::sdl::mouse_button_mask();
  for (int button = 1; button <= 5 && g_rebind.active; ++button) {
    const uint32_t bit = 1u << (button - 1);
    // Mouse buttons are stored as negative codes below -1, which means unmapped: left (1) becomes
    // -2, and the second side button (5) becomes -6.
    if ((mask & bit) != 0 && (g_rebind.mouse & bit) == 0) CompleteRebind(-1 - button);
  }
  g_rebind.mouse = mask;
}

// A gamepad button newly down, or a stick or trigger pushed to half after it was seen near the centre.
void WatchGamepad() {
  if (!g_rebind.gamepadId) return;
  // Looking the gamepad up by id on each frame gives null after it is unplugged, where a kept
  // pointer would be stale.
  tessera::sdl::Gamepad* gamepad = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(*g_rebind.gamepadId));
  if (gamepad == nullptr) return;
  for (uint32_t button = 0; button < tessera::sdl::kGamepadButtonCount && g_rebind.active; ++button) {
    const bool down = tessera::sdl::gamepad_button_down(gamepad, button);
    if (down && !g_rebind.buttons[button]) CompleteRebind(static_cast<int32_t>(button));
    g_rebind.buttons[button] = down;
  }
  for (uint32_t axis = 0; axis < tessera::sdl::kGamepadAxisCount && g_rebind.active; ++axis) {
    const int32_t value = tessera::sdl::gamepad_axis(gamepad, axis);
    // Once an axis has been seen at rest the mark stays, so a stick or trigger already pushed at
    // the start has to return first.
    if (std::abs(value) <= kAxisRestLimit) g_rebind.axisRest[axis] = true;
    if (std::abs(value) >= kAxisCaptureLevel && g_rebind.axisRest[axis]) {
      // The sign goes into the code, so the two directions of a stick axis are separate bindings.
      CompleteRebind(static_cast<int32_t>(ControllerNames::AxisCode(axis, value < 0)));
    }
  }
}
}  // namespace

// The key kinds cannot share -2 with the controller kind, because there it is the left mouse
// button.
int32_t RebindClearValue(RebindKind kind) { return kind == RebindKind::ControllerButton ? -2 : -1; }

const char* RebindInstruction(RebindKind kind) {
  switch (kind) {
    case RebindKind::ControllerButton:
      return "Press a controller button, pull a trigger, or move a stick.";
    case RebindKind::MuteHotkey:
      return "Press a keyboard key.";
    default:
      return "Press a keyboard key or click a mouse button.";
  }
}

std::string KeyDisplayName(int32_t key) {
  static constexpr const char* kMouseNames[] = {"Mouse side 2", "Mouse side 1", "Mouse right",
                                                "Mouse middle", "Mouse left",   "Unmapped"};
  // Adding 6 turns the code into an index: -6 gives 0, "Mouse side 2"; -2 gives 4, "Mouse left";
  // and -1 gives 5, "Unmapped".
  if (key >= -6 && key <= -1) return kMouseNames[key + 6];
  if (key >= 0 && key <= 511) return SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
  return "Unknown";
}

std::string RebindCountdown(Clock::duration left) {
  const double seconds = std::chrono::duration<double>(left).count();
  // Rounding up shows 5 for 4.2 seconds left and keeps 1 on screen until the deadline; a late
  // frame shows 0 instead of a negative number.
  const int32_t shown = std::max(0, static_cast<int32_t>(std::ceil(seconds)));
  return "Unmapped in " + std::to_string(shown) + " seconds";
}

void BeginRebind(RebindKind kind, uint16_t target, const std::string& label, bool alternate) {
  g_rebind = RebindState{};
  g_rebind.active = true;
  // The popup is not opened here, because ImGui ties a popup to the current ID stack and
  // DrawKeyBinding calls this inside its own PushID. DrawRebindPrompt opens it in the scope where
  // it also begins it.
  g_rebind.openPending = true;
  g_rebind.kind = kind;
  // The port is fixed at the start, so the result goes to this port even if another one is
  // selected later.
  g_rebind.port = static_cast<uint32_t>(g_controllerPort);
  g_rebind.target = target;
  g_rebind.alternate = alternate;
  g_rebind.label = label;
  g_rebind.deadline = Clock::now() + std::chrono::seconds(kCaptureTimeoutSeconds);
  int length = 0;
  const uint8_t* keys = tessera::sdl::keyboard_state(&length);
  if (keys != nullptr) std::copy_n(keys, std::min(length, 512), g_rebind.keys.begin());
  g_rebind.mouse = tessera::sdl::mouse_button_mask();
  if (kind != RebindKind::ControllerButton) return;
  tessera::sdl::Gamepad* gamepad = PortGamepad(g_rebind.port);
  if (gamepad == nullptr) return;
  g_rebind.gamepadId = GamepadId(gamepad);
  for (uint32_t button = 0; button < tessera::sdl::kGamepadButtonCount; ++button) {
    g_rebind.buttons[button] = tessera::sdl::gamepad_button_down(gamepad, button);
  }
  for (uint32_t axis = 0; axis < tessera::sdl::kGamepadAxisCount; ++axis) {
    // An axis at 3000 counts as resting at once; one held at 20000 must come back towards the
    // centre before it can be captured.
    g_rebind.axisRest[axis] = std::abs(int32_t{tessera::sdl::gamepad_axis(gamepad, axis)}) < 8000;
  }
}

void CompleteRebind(int32_t value) {
  switch (g_rebind.kind) {
    case RebindKind::KeyButton:
      PADSetKeyButtonBinding(g_rebind.port, {value, g_rebind.target});
      PADSerializeMappings();
      break;
    case RebindKind::KeyAxis:
      PADSetKeyAxisBinding(g_rebind.port, {value, g_rebind.target});
      PADSerializeMappings();
      break;
    case RebindKind::MuteHotkey:
      g_muteHotkey = value;
      RuntimeConfigFile::SetMuteHotkey(value);
      break;
    case RebindKind::ControllerButton:
      CompleteControllerButton(value);
      break;
  }
  // The capture ends here in every case, also when the controller was gone and nothing was stored.
  g_rebind.active = false;
}

void DrawRebindPrompt() {
  if (g_rebind.openPending) {
    ImGui::OpenPopup(kPromptTitle);
    g_rebind.openPending = false;
  }
  // A false result means that the popup is closed, for instance by its title bar button. The
  // capture then ends with the old binding intact, and EndPopup must not be called.
  if (!ImGui::BeginPopupModal(kPromptTitle, &g_rebind.active, ImGuiWindowFlags_AlwaysAutoResize)) {
    g_rebind.active = false;
    return;
  }
  if (g_rebind.active) {
    ImGui::Text("Rebind: %s", g_rebind.label.c_str());
    ImGui::TextUnformatted(RebindInstruction(g_rebind.kind));
    ImGui::TextUnformatted("Release any held input first. Backspace or Delete clears the mapping.");
    ImGui::TextUnformatted("Escape can be bound. F10 is reserved for settings.");
    const Clock::duration left = g_rebind.deadline - Clock::now();
    ImGui::TextUnformatted(RebindCountdown(left).c_str());
    const bool clear = ImGui::Button("Clear mapping");
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) g_rebind.active = false;
    // Running out of time has the same effect as "Clear mapping": the binding is removed. "Cancel"
    // has already cleared the flag and leaves it unchanged.
    if (g_rebind.active && (clear || left <= Clock::duration::zero())) {
      CompleteRebind(RebindClearValue(g_rebind.kind));
    } else if (g_rebind.active && tessera::sdl::keyboard_focus() != nullptr) {
      if (g_rebind.kind == RebindKind::ControllerButton) {
        WatchGamepad();
      } else {
        WatchKeysAndMouse();
      }
    }
  }
  if (!g_rebind.active) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void DrawKeyBinding(const char* label, int32_t key, RebindKind kind, uint16_t target, float width) {
  const std::string text = KeyDisplayName(key) + "##binding";
  // Several rows can show the same key name, such as "Unmapped"; the row's label in the ID stack
  // keeps their buttons apart.
  ImGui::PushID(label);
  if (ImGui::Button(text.c_str(), ImVec2(width, 0.0f))) BeginRebind(kind, target, label, false);
  ImGui::PopID();
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::TextUnformatted(label);
}
}  // namespace settings_overlay
