// The "Controller settings" menu: the built-in controls, the DualSense and Wii Remote status, and the GameCube
// port's controller, keyboard, button mapping with presets, second bindings, thresholds and rumble.
#include "hle/overlay/controller_page.h"

#include <imgui.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "config/config_setters.h"
#include "config/runtime_config_file.h"
#include "hle/overlay/controller_names.h"
#include "hle/overlay/expression_settings.h"
#include "hle/overlay/overlay_settings.h"
#include "hle/overlay/port_controller.h"
#include "hle/overlay/rebind.h"
#include "hle/overlay/separator_text.h"
#include "hle/pad/controller_mapping_wizard.h"
#include "hle/pad/pad_input.h"
#include "hle/pad/pad_replacements.h"
#include "hle/pad/wii_remote_input.h"
#include "hle/pad/wii_remote_kpad.h"
#include "hle/wpad/remote_channels.h"
#include "tessera/window/sdl_input.h"

namespace settings_overlay {
// Draws the controller settings menu from live state on each call and applies edits to the PAD
// layer at once, saving them to the configuration, the serialized mappings or both.
// UpdateDualSensePlayerOne works apart from the drawing: it finds player one's DualSense, assigns
// it when port 0 is free and keeps its LED lit, leaving the outcome in shared variables that the
// status block prints. Code here that assigns or clears a port also resets the remembered
// controller indices, so ApplyConfiguredMappings gives the port its configured buttons again.
// Button texts are stored per row and shared by all ports.
int32_t g_controllerPort = 0;

namespace {
using ControllerNames::GameCubeButtonItem;
using ControllerNames::kGameCubeButtons;
using ControllerNames::kNoInput;
using tessera::sdl::Gamepad;

// SDL instance id of the DualSense whose LED is kept lit, empty for none. The LED variables below
// describe this pad and are reset when the id changes.
std::optional<uint32_t> g_litId;
// Zero marks a request as due at once.
uint64_t g_lastLedRequestMs = 0;
bool g_dualSenseLedSupported = false;
bool g_dualSenseLedRequestOk = false;
std::string g_dualSenseLedError;

// Milliseconds from one LED request to the next, counted from the last attempt whether or not it
// worked.
constexpr uint64_t kLedRefreshMs = 2000;
constexpr uint32_t kHardStop = 2;

// Matched by position with kGameCubeButtons: row 0 is A, so A gets "east" here and B gets "south".
constexpr std::array<const char*, 12> kClassicProPreset = {"east",          "south",          "north",   "west",
                                                           "start",         "back",           "left_shoulder",
                                                           "right_shoulder", "dpad_up",       "dpad_down",
                                                           "dpad_left",     "dpad_right"};
// Against the preset above, A and B trade places and so do X and Y: A is "south", B "east", X
// "west", Y "north".
constexpr std::array<const char*, 12> kPlayStationPreset = {"south",         "east",           "west",    "north",
                                                            "start",         "back",           "left_shoulder",
                                                            "right_shoulder", "dpad_up",       "dpad_down",
                                                            "dpad_left",     "dpad_right"};
// Key values per PAD button: mouse left, Space, E, Q, Return, mouse middle, Left Shift, mouse right, arrows.
constexpr std::array<PADKeyButtonBinding, 12> kKeyboardPreset = {{{-2, 0x100},
                                                                  {44, 0x200},
                                                                  {8, 0x400},
                                                                  {20, 0x800},
                                                                  {40, 0x1000},
                                                                  {-3, 0x10},
                                                                  {225, 0x40},
                                                                  {-4, 0x20},
                                                                  {82, 0x8},
                                                                  {81, 0x4},
                                                                  {80, 0x1},
                                                                  {79, 0x2}}};
// D, A, W, S, L, J, I, K, Left Shift, mouse right, in the order the key-axis table lists its axes.
constexpr std::array<int32_t, 10> kKeyboardAxisPreset = {7, 4, 26, 22, 15, 13, 12, 14, 225, -4};

bool IsDualSense(Gamepad* gamepad) {
  return gamepad != nullptr && tessera::sdl::gamepad_type(gamepad) == tessera::sdl::GamepadType::Ps5;
}
bool IsDualSenseWithGyro(Gamepad* gamepad) {
  return IsDualSense(gamepad) && tessera::sdl::gamepad_has_sensor(gamepad, tessera::sdl::SensorKind::Gyroscope);
}

// With a controller on port 0 this returns that one, whatever its type, and the caller checks the
// type. Otherwise, unless a Wii Remote holds channel 0, it assigns the first DualSense with a
// gyroscope to port 0, so the lookup can change the port assignment.
Gamepad* PlayerOneDualSense() {
  if (PADGetIndexForPort(0) >= 0) return PortGamepad(0);
  if (WiiRemoteInput::IsRemoteChannel(0)) return nullptr;
  for (uint32_t index = 0; index < PADCount(); ++index) {
    Gamepad* gamepad = PADGetSDLGamepadForIndex(index);
    if (!IsDualSenseWithGyro(gamepad)) continue;
    PADSetPortForIndex(index, 0);
    // A pad that comes back under the index remembered for port 0 would otherwise be passed over
    // by ApplyConfiguredMappings.
    ResetConfiguredControllerIndices();
    return gamepad;
  }
  return nullptr;
}

// Needs g_litId to hold a value, since it is dereferenced without a check;
// UpdateDualSensePlayerOne returns before the call when it is empty.
void RequestAquaLight() {
  // Taken before the attempt, so a failing request is repeated after kLedRefreshMs and not on each
  // call.
  g_lastLedRequestMs = tessera::sdl::ticks_ms();
  PADSetColor(0, 0, 220, 220);
  // Looked up by id each time instead of keeping a pointer: a pad that has been unplugged gives
  // null, which counts as a failed request.
  Gamepad* gamepad = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(*g_litId));
  g_dualSenseLedRequestOk = gamepad != nullptr && tessera::sdl::set_gamepad_led(gamepad, 0, 220, 220);
  if (g_dualSenseLedRequestOk) {
    g_dualSenseLedError.clear();
    return;
  }
  const char* reason = tessera::sdl::error_text();
  const std::string text = reason != nullptr && reason[0] != '\0' ? reason : "unknown error";
  // A failure that repeats with the same text is printed once. Success clears the stored text, so
  // the same failure is printed again if it returns later.
  if (text != g_dualSenseLedError) std::fprintf(stderr, "[runtime-config] DualSense LED request failed: %s\n", text.c_str());
  g_dualSenseLedError = text;
}

void ResetMappingIndicesAndAssign(uint32_t index, uint32_t port) {
  PADSetPortForIndex(index, port);
  ResetConfiguredControllerIndices();
}

// Fixed help text, not derived from the input code, so a change to the built-in controls has to be
// repeated here by hand.
void DrawBuiltInControls() {
  ImGui::Text("Player 1 Wii Remote: %s", TorvikWiimote::ActiveInputName());
  ImGui::TextDisabled("Input changes automatically when a DualSense connects or disconnects.");
  SeparatorText("Keyboard and mouse");
  ImGui::TextUnformatted("Pointer: mouse    A: left click or Z    B: right click or X");
  ImGui::TextUnformatted("1 / 2: number keys    +: Enter    -: Backspace    Home: H");
  ImGui::TextUnformatted("D-pad: arrows or WASD    Shake: Space    Recenter: R");
  ImGui::TextUnformatted("MotionPlus tilt: hold Left Shift or middle click and move mouse");
  ImGui::TextUnformatted("Roll: mouse wheel");
  SeparatorText("DualSense (SDL)");
  ImGui::TextUnformatted("Pointer and MotionPlus: gyroscope    Recenter: R3    Shake: L1");
  ImGui::TextUnformatted("A: Cross    B: Circle or R2    1: Square    2: Triangle");
  ImGui::TextUnformatted("+: Options    -: Create    Home: PS button    D-pad: D-pad");
}

const char* LedStatus() {
  // Tested first because RequestAquaLight also runs for a pad without an RGB LED, whose result
  // would otherwise read as a plain failure.
  if (!g_dualSenseLedSupported) return "unsupported by SDL";
  return g_dualSenseLedRequestOk ? "SDL accepted aqua blue" : "request failed";
}

void DrawDualSenseStatus() {
  Gamepad* gamepad = PortGamepad(0);
  if (IsDualSense(gamepad)) {
    const char* name = tessera::sdl::gamepad_name(gamepad);
    ImGui::Text("Player 1: %s", name != nullptr ? name : "");
    ImGui::Text("Gyroscope: %s",
                tessera::sdl::gamepad_has_sensor(gamepad, tessera::sdl::SensorKind::Gyroscope) ? "available"
                                                                                                 : "unavailable");
    ImGui::Text("Accelerometer: %s",
                tessera::sdl::gamepad_sensor_enabled(gamepad, tessera::sdl::SensorKind::Accelerometer) ? "active"
                                                                                                         : "waiting");
    ImGui::Text("RGB LED: %s", LedStatus());
    if (!g_dualSenseLedError.empty()) ImGui::TextDisabled("SDL: %s", g_dualSenseLedError.c_str());
  } else {
    ImGui::TextDisabled("Connect a DualSense with gyro for motion controls.");
  }
  // The assign buttons are left out when player one already has a gyro DualSense acting as the
  // virtual remote, or when a Wii Remote holds channel 0.
  if (TorvikWiimote::VirtualRemoteActive(0) && IsDualSenseWithGyro(gamepad)) return;
  if (WiiRemoteInput::IsRemoteChannel(0)) return;
  for (uint32_t index = 0; index < PADCount(); ++index) {
    if (!IsDualSenseWithGyro(PADGetSDLGamepadForIndex(index))) continue;
    // The buttons all carry the same label, so the index is needed to give each its own ImGui id.
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::Button("Use DualSense for player 1")) ResetMappingIndicesAndAssign(index, 0);
    ImGui::PopID();
  }
}

// Fills missing axes with zero and returns whether at least one axis is nonzero. A stored offset
// of exactly (0, 0, 0) therefore counts as not calibrated.
bool StoredAccelOffset(double offset[3]) {
  const RuntimeUserConfig& config = RuntimeConfigFile::Get();
  offset[0] = config.wii_accel_offset_x.value_or(0.0);
  offset[1] = config.wii_accel_offset_y.value_or(0.0);
  offset[2] = config.wii_accel_offset_z.value_or(0.0);
  return offset[0] != 0.0 || offset[1] != 0.0 || offset[2] != 0.0;
}

void DrawAccelerometerBlock() {
  SeparatorText("Accelerometer");
  float raw[3];
  float kpad[3];
  if (WiiRemoteInput::ReadAccelDebug(0, raw, kpad)) {
    ImGui::Text("KPAD acc: x %+.2f  y %+.2f  z %+.2f g", kpad[0], kpad[1], kpad[2]);
    ImGui::TextDisabled("Flat, buttons up: (0, -1, 0). Sideways as a wheel: (1, 0, 0); z follows the turn.");
  } else {
    ImGui::TextDisabled("No accelerometer data yet.");
  }
  // Read once, so a click on Calibrate does not change which widgets the rest of this pass draws;
  // the progress bar appears on the next one.
  const bool calibrating = WiiRemoteInput::IsAccelCalibrating();
  if (!calibrating) {
    if (ImGui::Button("Calibrate (remote lying flat, buttons up)")) WiiRemoteInput::StartAccelCalibration(0);
  } else {
    ImGui::ProgressBar(WiiRemoteInput::AccelCalibrationProgress(), ImVec2(220.0f, 0.0f));
    ImGui::SameLine();
    ImGui::TextUnformatted("Hold still...");
  }
  // Refers to the last item drawn: the Calibrate button when idle, the "Hold still..." text during
  // a calibration.
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "Put the remote down on a flat surface with the buttons facing up and do not touch it\nfor about two "
        "seconds. Corrects the steering offset of a remote held sideways.");
  }
  double offset[3];
  const bool stored = StoredAccelOffset(offset);
  ImGui::SameLine();
  // Clearing is blocked during a calibration and when there is no offset to clear.
  ImGui::BeginDisabled(calibrating || !stored);
  if (ImGui::Button("Clear calibration")) WiiRemoteInput::ClearAccelCalibration();
  ImGui::EndDisabled();
  // A calibration message takes the place of the stored offset for as long as the pointer is not
  // null.
  if (const char* message = WiiRemoteInput::AccelCalibrationMessage()) {
    ImGui::TextWrapped("%s", message);
  } else if (stored) {
    ImGui::TextDisabled("Stored offset: x %+.3f  y %+.3f  z %+.3f g", offset[0], offset[1], offset[2]);
  } else {
    ImGui::TextDisabled(
        "Not calibrated (using SDL's zero point; see console.log for \"fallback accelerometer calibration\").");
  }
}

// "UP" while held, "up" otherwise.
std::string HeldName(bool held, const char* name) {
  std::string text = name;
  if (held) {
    // Shifts each character by the distance from 'a' to 'A', so "up" becomes "UP". Names must
    // consist of the letters a to z only; a digit or a space would turn into some other character.
    for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The raw joystick button's name, in capitals while it is held.
std::string HeldName(Gamepad* gamepad, int button, const char* name) {
  // A null gamepad counts as not held.
  return HeldName(gamepad != nullptr && tessera::sdl::joystick_button_down(gamepad, button), name);
}

// The Classic Controller as the game reads it through KPAD: its buttons and sticks, no mapping in between.
void DrawClassicStatus() {
  WiiRemoteInput::KpadSample sample;
  // Without a sample the block is left out entirely, headings and hints included.
  if (!WiiRemoteInput::ReadKpadSample(0, sample)) return;
  struct Held {
    uint32_t bit;
    const char* name;
  };
  // The order is the print order. The format string takes the names by position in groups of 4, 2,
  // 2, 2 and 4, so adding a button means changing both array sizes, the format and its arguments
  // together.
  static constexpr std::array<Held, 14> kButtons = {{{WiiRemoteInput::kClassicA, "a"},
                                                     {WiiRemoteInput::kClassicB, "b"},
                                                     {WiiRemoteInput::kClassicX, "x"},
                                                     {WiiRemoteInput::kClassicY, "y"},
                                                     {WiiRemoteInput::kClassicL, "l"},
                                                     {WiiRemoteInput::kClassicR, "r"},
                                                     {WiiRemoteInput::kClassicZL, "zl"},
                                                     {WiiRemoteInput::kClassicZR, "zr"},
                                                     {WiiRemoteInput::kClassicPlus, "plus"},
                                                     {WiiRemoteInput::kClassicMinus, "minus"},
                                                     {WiiRemoteInput::kClassicUp, "up"},
                                                     {WiiRemoteInput::kClassicDown, "down"},
                                                     {WiiRemoteInput::kClassicLeft, "left"},
                                                     {WiiRemoteInput::kClassicRight, "right"}}};
  // Owns the strings until Text has formatted them, as the c_str pointers passed below must stay
  // valid for that call.
  std::array<std::string, 14> names;
  for (size_t i = 0; i < kButtons.size(); ++i) {
    names[i] = HeldName((sample.classicButtons & kButtons[i].bit) != 0, kButtons[i].name);
  }
  ImGui::Text("Classic: %s %s %s %s  %s %s  %s %s  %s %s  %s %s %s %s", names[0].c_str(), names[1].c_str(),
              names[2].c_str(), names[3].c_str(), names[4].c_str(), names[5].c_str(), names[6].c_str(),
              names[7].c_str(), names[8].c_str(), names[9].c_str(), names[10].c_str(), names[11].c_str(),
              names[12].c_str(), names[13].c_str());
  // Elements 0 and 1 belong to the left stick, 2 and 3 to the right, in both the KPAD floats and
  // the raw WPAD integers.
  ImGui::Text("Sticks: L %+.2f %+.2f (WPAD %+d %+d)  R %+.2f %+.2f (WPAD %+d %+d)", sample.classicSticks[0],
              sample.classicSticks[1], sample.classicRawSticks[0], sample.classicRawSticks[1], sample.classicSticks[2],
              sample.classicSticks[3], sample.classicRawSticks[2], sample.classicRawSticks[3]);
  ImGui::TextDisabled("Capitals = held. The game reads this Classic Controller through KPAD, as on the");
  ImGui::TextDisabled("console: its buttons mean what the game says they mean, no mapping applies.");
}

// A Wii U Pro Controller keeps its own layout: its raw buttons, to tell a mapping fault from a driver one.
void DrawWiiUProStatus() {
  Gamepad* gamepad = tessera::sdl::gamepad_for_player(0);
  if (gamepad == nullptr) return;
  // The numbers are joystick button indices, read without going through the PAD button tables, so
  // a wrong binding cannot affect what is shown.
  ImGui::Text("Raw D-pad: %s %s %s %s", HeldName(gamepad, 11, "up").c_str(), HeldName(gamepad, 12, "down").c_str(),
              HeldName(gamepad, 13, "left").c_str(), HeldName(gamepad, 14, "right").c_str());
  // Ordered by the printed letters, not by index: a is index 1, b is 0, x is 3 and y is 2.
  ImGui::Text("Raw face buttons: %s %s %s %s", HeldName(gamepad, 1, "a").c_str(), HeldName(gamepad, 0, "b").c_str(),
              HeldName(gamepad, 3, "x").c_str(), HeldName(gamepad, 2, "y").c_str());
  ImGui::Text("Raw ZL/ZR: %d / %d (pressed above 0)", tessera::sdl::gamepad_axis(gamepad, 4),
              tessera::sdl::gamepad_axis(gamepad, 5));
  ImGui::TextDisabled("Capitals = held. If a button never turns to capitals while physically held,");
  ImGui::TextDisabled("that press is not reaching SDL at all (a driver-level issue, not a mapping one).");
  ImGui::TextDisabled("This pad uses Nintendo's own layout (a/b/x/y as labelled); the shared");
  ImGui::TextDisabled("button mapping above does not apply to it.");
}

void DrawWiiRemotes() {
  SeparatorText("Wii Remote over Bluetooth");
  // ImGui wants EndMenu only after BeginMenu returned true, so a closed menu leaves here.
  if (!ImGui::BeginMenu("Wii Remotes (Bluetooth)")) return;
  // The checkbox edits the global directly; the write that follows is what carries the choice over
  // to the next launch.
  if (ImGui::Checkbox("Use Wii Remotes / Wii U Pro Controllers", &g_wiiRemotesEnabled)) {
    WriteBoolSetting("controller", "wii_remotes", &RuntimeUserConfig::wii_remotes, g_wiiRemotesEnabled);
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("Takes effect on the next launch. Turn this off if you use a Mayflash DolphinBar.");
  }
  // Linux desktops differ: the pairing hint names no one settings page.
  ImGui::TextDisabled("Pairing: your desktop's Bluetooth settings (or bluetoothctl) > add the device, then press 1+2");
  ImGui::TextDisabled("(or the red SYNC button) on the remote. Leave the PIN empty.");
  ImGui::TextDisabled("A remote that was paired before also needs to be turned on with 1+2/SYNC.");
  if (ImGui::Checkbox("Keep scanning for Wii Remotes (like Dolphin's Continuous Scanning)", &g_wiiContinuousScan)) {
    WriteBoolSetting("controller", "wii_continuous_scan", &RuntimeUserConfig::wii_continuous_scan,
                     g_wiiContinuousScan);
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "While no Wii controller is connected, re-check Bluetooth every 2 seconds so a\nremote that dropped out "
        "(\"Communications with the controller have been\ninterrupted\") or was turned on after launch comes back by "
        "itself.");
  }
  // Uses the value the checkbox may have changed just above, so the button greys out in the same
  // pass.
  ImGui::BeginDisabled(!g_wiiRemotesEnabled);
  if (ImGui::Button("Rescan now")) WiiRemoteInput::RescanNow();
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (WiiRemoteInput::IsScanning()) {
    ImGui::TextDisabled("Scanning... (%u so far) - press 1+2 on the remote", WiiRemoteInput::ScanCount());
  } else {
    ImGui::TextDisabled("Not scanning");
  }
  ImGui::Separator();
  const WiiRemoteInput::Kind kind = WiiRemoteInput::KindForPort(0);
  // Only port index 0 is queried, shown counting from one.
  ImGui::Text("Port %u: %s", 1u, WiiRemoteInput::KindLabel(kind));
  if (kind == WiiRemoteInput::Kind::WiiUPro) DrawWiiUProStatus();
  // A remote with a Classic Controller gets two blocks, this one and the accelerometer block,
  // because the remote itself is still there. A Wii U Pro Controller gets only its raw buttons.
  if (kind == WiiRemoteInput::Kind::RemoteClassic) DrawClassicStatus();
  if (kind == WiiRemoteInput::Kind::Remote || kind == WiiRemoteInput::Kind::RemoteNunchuk ||
      kind == WiiRemoteInput::Kind::RemoteClassic) {
    DrawAccelerometerBlock();
  }
  ImGui::EndMenu();
}

void ApplyKeyboardPreset(uint32_t port) {
  // Each button entry carries its own PAD bit, whereas the axis keys below are paired with the
  // port's axes by position.
  for (const PADKeyButtonBinding& binding : kKeyboardPreset) PADSetKeyButtonBinding(port, binding);
  uint32_t count = 0;
  if (const PADKeyAxisBinding* axes = PADGetKeyAxisBindings(port, &count)) {
    // Bounded by the shorter of the two tables. Axis i keeps its padAxis and takes key i, so with
    // ten preset keys an eleventh axis would keep its old key.
    for (uint32_t i = 0; i < count && i < kKeyboardAxisPreset.size(); ++i) {
      PADSetKeyAxisBinding(port, {kKeyboardAxisPreset[i], axes[i].padAxis});
    }
  }
  PADSerializeMappings();
}

// A key of -1 means unbound; mouse buttons use -2 and below and so count as bound. A null or empty
// table returns true. Only button keys are examined, so a port with nothing but stick keys bound
// also counts as unbound.
bool EveryKeyUnbound(uint32_t port) {
  uint32_t count = 0;
  const PADKeyButtonBinding* keys = PADGetKeyButtonBindings(port, &count);
  for (uint32_t i = 0; keys != nullptr && i < count; ++i) {
    if (keys[i].key != -1) return false;
  }
  return true;
}

void DrawKeyboardPort(uint32_t port) {
  ImGui::TextDisabled("Replaces the gamepad on this port. F10 opens settings.");
  if (ImGui::Button("Use WASD + mouse preset")) ApplyKeyboardPreset(port);
  SeparatorText("Button mapping");
  uint32_t count = 0;
  if (const PADKeyButtonBinding* keys = PADGetKeyButtonBindings(port, &count)) {
    for (uint32_t i = 0; i < count; ++i) {
      DrawKeyBinding(PADGetButtonName(keys[i].padButton), keys[i].key, RebindKind::KeyButton, keys[i].padButton,
                     220.0f);
    }
  }
  SeparatorText("Stick and trigger mapping");
  if (const PADKeyAxisBinding* axes = PADGetKeyAxisBindings(port, &count)) {
    for (uint32_t i = 0; i < count; ++i) {
      const char* direction = PADGetAxisDirectionLabel(axes[i].padAxis);
      // The direction label may be null, in which case only the axis name and a space remain.
      const std::string label =
          std::string(PADGetAxisName(axes[i].padAxis)) + " " + (direction != nullptr ? direction : "");
      DrawKeyBinding(label.c_str(), axes[i].key, RebindKind::KeyAxis, axes[i].padAxis, 220.0f);
    }
  }
}

// False when no controller is connected, which ends the submenu.
bool DrawAssignment(uint32_t port) {
  ImGui::Separator();
  const char* name = PADGetName(port);
  ImGui::Text("Assigned: %s", name != nullptr ? name : "None");
  if (ImGui::MenuItem("Unassign controller")) {
    PADClearPort(port);
    // Lets a controller that is assigned later under the same index receive its configured
    // buttons.
    ResetConfiguredControllerIndices();
  }
  ImGui::Separator();
  controller_mapping_wizard::DrawSetupList();
  if (PADCount() == 0) {
    ImGui::TextDisabled("No controller connected");
    return false;
  }
  // A closed submenu still returns true, because the button mapping below it has to be drawn
  // either way.
  if (!ImGui::BeginMenu("Assign connected controller")) return true;
  for (uint32_t index = 0; index < PADCount(); ++index) {
    const char* controller = PADGetNameForControllerIndex(index);
    // Two pads of the same model have the same name, so the index keeps their entries apart.
    ImGui::PushID(static_cast<int>(index));
    if (ImGui::MenuItem(controller != nullptr ? controller : "Unknown controller")) {
      ResetMappingIndicesAndAssign(index, port);
      // Runs after the reset inside the assignment, so no port is skipped for an unchanged index,
      // and the button rows drawn later in this pass can show the configured bindings.
      ApplyConfiguredMappings();
    }
    ImGui::PopID();
  }
  ImGui::EndMenu();
  return true;
}

// Takes one item name per row of kGameCubeButtons. An unknown name leaves that row's mapping and
// stored text as they were. The caller serializes the mappings afterwards.
void ApplyNamedPreset(uint32_t port, const std::array<const char*, 12>& preset) {
  for (size_t row = 0; row < kGameCubeButtons.size(); ++row) {
    const ControllerNames::NativeButtonItem* item = ControllerNames::FindNativeButton(preset[row]);
    if (item == nullptr) continue;
    PADSetButtonMapping(port, {item->code, kGameCubeButtons[row].button});
    // A preset has one input per button, so an earlier second binding is removed here, and the
    // text stored next has no comma part either.
    PADSetAltButtonMapping(port, {kNoInput, kGameCubeButtons[row].button});
    RuntimeConfigFile::SetControllerButton(row, preset[row]);
  }
}

// Works the other way round from ApplyNamedPreset: it restores the PAD defaults first, then reads
// the resulting table back and stores a name for each row.
void ApplyGameCubePreset(uint32_t port) {
  PADRestoreDefaultMapping(port);
  uint32_t count = 0;
  const PADButtonMapping* table = PADGetButtonMappings(port, &count);
  for (size_t row = 0; row < kGameCubeButtons.size(); ++row) {
    const PADButtonMapping* entry = MappingFor(table, count, kGameCubeButtons[row].button);
    if (entry == nullptr) continue;
    const ControllerNames::NativeButtonItem* item = ControllerNames::FindNativeCode(entry->nativeButton);
    // Stores the bare name without "@threshold", so an axis read back from the configuration gets
    // the threshold in the item's own code.
    RuntimeConfigFile::SetControllerButton(row, item != nullptr ? item->name : "unmapped");
  }
}

const char* CodeLabel(uint32_t code, const char* none) {
  // Callers pass a text for none only for a second binding. With null, kNoInput is looked up like
  // any other code, and a code that no item names shows as "Default".
  if (code == kNoInput && none != nullptr) return none;
  const ControllerNames::NativeButtonItem* item = ControllerNames::FindNativeCode(code);
  return item != nullptr ? item->label : "Default";
}

// The threshold of an axis code; dragging applies at once, the release writes the row's text.
void DrawThreshold(uint32_t port, size_t row, PADButtonMapping mapping, bool alternate, uint32_t otherCode) {
  // Plain button codes have no threshold, so nothing is drawn for them.
  if (!ControllerNames::IsAxisCode(mapping.nativeButton)) return;
  int threshold = static_cast<int>((mapping.nativeButton >> 8) & 0xFF);
  // Takes the width of the item drawn last, so the call must directly follow the binding's button
  // for the two to line up.
  ImGui::SetNextItemWidth(ImGui::GetItemRectSize().x);
  if (ImGui::SliderInt(alternate ? "##altThreshold" : "##primaryThreshold", &threshold, 1, 100, "Threshold: %d%%",
                       ImGuiSliderFlags_AlwaysClamp)) {
    // Replaces bits 8 to 15 only: moving from 30 to 45 turns 0x1E00 into 0x2D00 while the axis
    // bits stay. The mapping is a copy, so the caller's row is not touched.
    mapping.nativeButton = (mapping.nativeButton & 0x000100FFu) | (static_cast<uint32_t>(threshold) << 8);
    if (alternate) {
      PADSetAltButtonMapping(port, mapping);
    } else {
      PADSetButtonMapping(port, mapping);
    }
  }
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    // One stored text holds both bindings, so the code that was not edited is needed too. A
    // primary left_trigger dragged to 45 beside a second "south" gives "left_trigger@45,south";
    // without the other code, the second binding would be lost.
    const uint32_t primary = alternate ? otherCode : mapping.nativeButton;
    const uint32_t secondary = alternate ? mapping.nativeButton : otherCode;
    RuntimeConfigFile::SetControllerButton(row, BindingText(primary, secondary));
    PADSerializeMappings();
  }
}

// Remembers between passes which rows show a second button although none is bound yet. The marks
// belong to one port; the initial -1 matches no port, so the first use clears them.
struct MappingRows {
  std::array<bool, 12> altRowExpanded{};
  int32_t altRowExpandedPort = -1;
};

void DrawMappingRow(uint32_t port, size_t row, const PADButtonMapping& primary, const PADButtonMapping* secondary,
                    float width, MappingRows& rows) {
  const GameCubeButtonItem& button = kGameCubeButtons[row];
  // The button ids below are the same in every row, so the row number has to tell them apart.
  ImGui::PushID(static_cast<int>(row));
  const uint32_t secondaryCode = secondary != nullptr ? secondary->nativeButton : kNoInput;
  // Groups the button with the slider under it, so the following SameLine places the next item
  // beside both and not beside the slider alone.
  ImGui::BeginGroup();
  // ImGui hides the text from "##" on but uses it in the id, which keeps the two buttons of a row
  // distinct even when both read "Default".
  const std::string primaryLabel = std::string(CodeLabel(primary.nativeButton, nullptr)) + "##primary";
  if (ImGui::Button(primaryLabel.c_str(), ImVec2(width, 0.0f))) {
    BeginRebind(RebindKind::ControllerButton, button.button, button.label, false);
  }
  DrawThreshold(port, row, primary, false, secondaryCode);
  ImGui::EndGroup();
  // A null entry means there is no usable table of second bindings, so the row offers neither the
  // second button nor the plus.
  if (secondary != nullptr) {
    ImGui::SameLine();
    // After a click on the plus the code is still kNoInput while the rebind waits, and the flag
    // keeps the "None" button in view meanwhile.
    if (secondaryCode != kNoInput || rows.altRowExpanded[row]) {
      ImGui::TextUnformatted("or");
      ImGui::SameLine();
      ImGui::BeginGroup();
      const std::string altLabel = std::string(CodeLabel(secondaryCode, "None")) + "##alt";
      if (ImGui::Button(altLabel.c_str(), ImVec2(width, 0.0f))) {
        BeginRebind(RebindKind::ControllerButton, button.button, button.label, true);
      }
      DrawThreshold(port, row, *secondary, true, primary.nativeButton);
      ImGui::EndGroup();
    } else {
      if (ImGui::SmallButton("+")) {
        rows.altRowExpanded[row] = true;
        BeginRebind(RebindKind::ControllerButton, button.button, button.label, true);
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add a second binding; pressing either one works");
    }
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(button.label);
  ImGui::PopID();
}

// False when the port has no button table to edit, which ends the submenu.
bool DrawButtonMapping(uint32_t port) {
  static MappingRows rows;
  uint32_t count = 0;
  const PADButtonMapping* table = PADGetButtonMappings(port, &count);
  // The rows need all twelve buttons; a missing table or one of another size is treated as no
  // controller.
  if (table == nullptr || count != 12) {
    ImGui::TextDisabled("Assign a controller to edit its buttons");
    return false;
  }
  uint32_t altCount = 0;
  const PADButtonMapping* altTable = PADGetAltButtonMappings(port, &altCount);
  // Rows opened on one port must not appear open on another, so a port switch closes them.
  if (rows.altRowExpandedPort != static_cast<int32_t>(port)) {
    rows.altRowExpandedPort = static_cast<int32_t>(port);
    rows.altRowExpanded.fill(false);
  }
  SeparatorText("Presets");
  bool preset = false;
  if (ImGui::Button("GameCube")) {
    ApplyGameCubePreset(port);
    preset = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Classic Controller Pro")) {
    ApplyNamedPreset(port, kClassicProPreset);
    preset = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("PlayStation")) {
    ApplyNamedPreset(port, kPlayStationPreset);
    preset = true;
  }
  // Shared tail of the three presets: the opened rows close, the mappings are saved once, and both
  // tables are fetched again so the rows below do not rely on pointers and counts taken before the
  // change.
  if (preset) {
    rows.altRowExpanded.fill(false);
    PADSerializeMappings();
    table = PADGetButtonMappings(port, &count);
    altTable = PADGetAltButtonMappings(port, &altCount);
    if (table == nullptr || count != 12) return false;
  }
  SeparatorText("Button mapping");
  ImGui::TextDisabled("LT / L2 = left trigger. RT / R2 = right trigger.");
  ImGui::TextDisabled("LB / L1 = left shoulder. RB / R1 = right shoulder.");
  ImGui::TextDisabled("Click a binding, then press an input. No input for 10 seconds clears it.");
  const ImGuiStyle& style = ImGui::GetStyle();
  // One sample label sets the width of every binding button, which keeps the columns aligned
  // whatever each label says.
  const float width =
      ImGui::CalcTextSize("Right shoulder (RB / R1)").x + ImGui::GetFrameHeight() + 2.0f * style.FramePadding.x;
  for (size_t row = 0; row < kGameCubeButtons.size(); ++row) {
    // Found by PAD bit, not by row number, so the table's own order does not matter. A button
    // without an entry gets no row.
    const PADButtonMapping* primary = MappingFor(table, count, kGameCubeButtons[row].button);
    if (primary == nullptr) continue;
    // The second bindings are used only when that table is complete with twelve entries.
    const PADButtonMapping* secondary =
        altCount == 12 ? MappingFor(altTable, altCount, kGameCubeButtons[row].button) : nullptr;
    DrawMappingRow(port, row, *primary, secondary, width, rows);
  }
  return true;
}

void DrawVibration() {
  SeparatorText("Vibration");
  if (ImGui::Checkbox("Controller vibration", &g_rumbleEnabled)) {
    PAD_HLE_SetRumbleEnabled(g_rumbleEnabled);
    WriteBoolSetting("controller", "rumble", &RuntimeUserConfig::rumble, g_rumbleEnabled);
    // A motor may be running at the moment vibration is switched off, so each of the four ports is
    // sent a stop instead of waiting for the game to send one.
    if (!g_rumbleEnabled) {
      const uint32_t commands[kPadPorts] = {kHardStop, kHardStop, kHardStop, kHardStop};
      PADControlAllMotors(commands);
    }
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Applies to every port.");
}

void DrawLegacyGameCubeSettings() {
  if (!ImGui::BeginMenu("GameCube / other controller settings")) return;
  for (int32_t port = 0; port < 4; ++port) {
    if (port > 0) ImGui::SameLine();
    const std::string label = "Port " + std::to_string(port + 1);
    // Writes the chosen port into g_controllerPort, which is read only after the loop, so the rest
    // of the menu already follows a click in the same pass.
    ImGui::RadioButton(label.c_str(), &g_controllerPort, port);
  }
  ImGui::Separator();
  const uint32_t port = static_cast<uint32_t>(g_controllerPort);
  uint32_t count = 0;
  // A port has a key table only while its keyboard input is active, so a non-null pointer doubles
  // as the checkbox state.
  bool keyboard = PADGetKeyButtonBindings(port, &count) != nullptr;
  if (ImGui::Checkbox("Keyboard and mouse", &keyboard)) {
    // Must come before the EveryKeyUnbound test, which would take the null table of an inactive
    // port for unbound and overwrite the user's keys with the preset.
    PADSetKeyboardActive(port, keyboard);
    PADSerializeMappings();
    if (keyboard && EveryKeyUnbound(port)) ApplyKeyboardPreset(port);
  }
  if (keyboard) {
    DrawKeyboardPort(port);
  } else if (DrawAssignment(port) && DrawButtonMapping(port)) {
    // Reached only when a controller is connected and the port has its full button table;
    // otherwise one of the two calls above has returned false.
    DrawExpressionSettings();
    DrawVibration();
  }
  ImGui::EndMenu();
}
}  // namespace

void UpdateDualSensePlayerOne() {
  Gamepad* candidate = PlayerOneDualSense();
  // A controller on port 0 that is not a DualSense with a gyroscope gives no id, so the LED of the
  // previous pad is turned off below.
  const std::optional<uint32_t> id = IsDualSenseWithGyro(candidate) ? GamepadId(candidate) : std::nullopt;
  if (id != g_litId) {
    if (g_litId) {
      // The previous pad may already be unplugged, so it is looked up by id and skipped when gone.
      if (Gamepad* lit = SDL_GameControllerFromInstanceID(static_cast<SDL_JoystickID>(*g_litId))) {
        tessera::sdl::set_gamepad_led(lit, 0, 0, 0);
      }
    }
    g_litId = id;
    // Makes the request at the end of this same call go out at once instead of waiting for the
    // interval left over from the previous pad.
    g_lastLedRequestMs = 0;
    g_dualSenseLedSupported = id && tessera::sdl::gamepad_has_rgb_led(candidate);
    g_dualSenseLedRequestOk = false;
    g_dualSenseLedError.clear();
  }
  if (!g_litId) return;
  // With the last request at 5000 ms, a call at 6900 does nothing and one at 7000 sends the color
  // again.
  if (g_lastLedRequestMs == 0 || tessera::sdl::ticks_ms() - g_lastLedRequestMs >= kLedRefreshMs) RequestAquaLight();
}

// Needs an open ImGui window or menu, because the blocks add their items and submenus to the
// current one.
void DrawControllerSettings() {
  DrawBuiltInControls();
  DrawDualSenseStatus();
  DrawWiiRemotes();
  ImGui::Separator();
  DrawLegacyGameCubeSettings();
}
}  // namespace settings_overlay
