// The native input names, the GameCube button table, binding texts and the configured mappings per port.
#include "hle/overlay/controller_names.h"

#include <charconv>
#include <climits>
#include <cstdio>

#include "config/runtime_config_file.h"
#include "hle/pad/pad_input.h"
#include "hle/pad/wii_remote_input.h"

namespace {
// Spaces and tabs around a binding part are ignored.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}
}  // namespace

namespace ControllerNames {
const std::array<NativeButtonItem, 38> kNativeButtons = {{
    {"disabled", "Unmapped", kCleared},
    {"left_trigger", "Left trigger (LT / L2)", AxisCode(4, false)},
    {"right_trigger", "Right trigger (RT / R2)", AxisCode(5, false)},
    {"left_stick_left", "Left stick left", AxisCode(0, true)},
    {"left_stick_right", "Left stick right", AxisCode(0, false)},
    {"left_stick_up", "Left stick up", AxisCode(1, true)},
    {"left_stick_down", "Left stick down", AxisCode(1, false)},
    {"right_stick_left", "Right stick left", AxisCode(2, true)},
    {"right_stick_right", "Right stick right", AxisCode(2, false)},
    {"right_stick_up", "Right stick up", AxisCode(3, true)},
    {"right_stick_down", "Right stick down", AxisCode(3, false)},
    {"unmapped", "Default", kNoInput},
    {"south", "South (A / Cross)", 0},
    {"east", "East (B / Circle)", 1},
    {"west", "West (X / Square)", 2},
    {"north", "North (Y / Triangle)", 3},
    {"back", "Back / Select / Create", 4},
    {"guide", "Guide / Home / PS", 5},
    {"start", "Start / Options", 6},
    {"left_stick", "Left stick click (L3)", 7},
    {"right_stick", "Right stick click (R3)", 8},
    {"left_shoulder", "Left bumper (LB / L1)", 9},
    {"right_shoulder", "Right bumper (RB / R1)", 10},
    {"dpad_up", "D-pad Up", 11},
    {"dpad_down", "D-pad Down", 12},
    {"dpad_left", "D-pad Left", 13},
    {"dpad_right", "D-pad Right", 14},
    {"misc1", "Misc 1 / Share / Mic", 15},
    {"right_paddle1", "Right paddle 1", 16},
    {"left_paddle1", "Left paddle 1", 17},
    {"right_paddle2", "Right paddle 2", 18},
    {"left_paddle2", "Left paddle 2", 19},
    {"touchpad", "Touchpad click", 20},
    {"misc2", "Misc 2", 21},
    {"misc3", "Misc 3 / GC L click", 22},
    {"misc4", "Misc 4 / GC R click", 23},
    {"misc5", "Misc 5", 24},
    {"misc6", "Misc 6", 25},
}};

const std::array<GameCubeButtonItem, 12> kGameCubeButtons = {{
    {"a", "A", 0x100},
    {"b", "B", 0x200},
    {"x", "X", 0x400},
    {"y", "Y", 0x800},
    {"start", "Start", 0x1000},
    {"z", "Z", 0x10},
    {"l", "L", 0x40},
    {"r", "R", 0x20},
    {"up", "D-pad Up", 0x8},
    {"down", "D-pad Down", 0x4},
    {"left", "D-pad Left", 0x1},
    {"right", "D-pad Right", 0x2},
}};

const NativeButtonItem* FindNativeButton(std::string_view text) {
  const std::string_view name = Trimmed(text.substr(0, text.find('@')));
  for (const NativeButtonItem& item : kNativeButtons) {
    if (name == item.name) return &item;
  }
  return nullptr;
}

const NativeButtonItem* FindNativeCode(uint32_t code) {
  const uint32_t wanted = Normalised(code);
  for (const NativeButtonItem& item : kNativeButtons) {
    if (Normalised(item.code) == wanted) return &item;
  }
  return nullptr;
}
}  // namespace ControllerNames

namespace settings_overlay {
using ControllerNames::IsAxisCode;
using ControllerNames::kNoInput;

std::array<int32_t, 4> g_configuredControllerIndices = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};

std::string NativeBindingConfig(uint32_t code) {
  const ControllerNames::NativeButtonItem* item = ControllerNames::FindNativeCode(code);
  std::string text = item != nullptr ? item->name : "unmapped";
  if (IsAxisCode(code)) text += "@" + std::to_string((code >> 8) & 0xFF);
  return text;
}

uint32_t ConfiguredNativeButton(const ControllerNames::NativeButtonItem& item, std::string_view part) {
  const size_t at = part.find('@');
  if (!IsAxisCode(item.code) || at == std::string_view::npos) return item.code;
  const std::string_view digits = part.substr(at + 1);
  uint32_t threshold = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), threshold);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return item.code;
  if (threshold < 1 || threshold > 100) return item.code;
  return (item.code & 0x000100FFu) | (threshold * 256u);
}

std::string BindingText(uint32_t primary, uint32_t secondary) {
  std::string text = NativeBindingConfig(primary);
  if (secondary != kNoInput) text += "," + NativeBindingConfig(secondary);
  return text;
}

void ResetConfiguredControllerIndices() { g_configuredControllerIndices.fill(INT32_MIN); }

namespace {
void ReportUnknown(std::string_view key, const char* which, const std::string& text) {
  std::fprintf(stderr, "[runtime-config] Unknown controller.%.*s %sbutton '%s'\n", static_cast<int>(key.size()),
               key.data(), which, text.c_str());
}

void ApplyConfiguredRow(uint32_t port, size_t row, const std::string& value) {
  const std::string_view key = RuntimeConfigFile::kControllerButtonKeys[row];
  const uint16_t button = ControllerNames::kGameCubeButtons[row].button;
  const size_t comma = value.find(',');
  const std::string primaryPart(Trimmed(std::string_view(value).substr(0, comma)));
  const std::string secondaryPart =
      comma == std::string::npos ? std::string() : std::string(Trimmed(std::string_view(value).substr(comma + 1)));

  if (const auto* item = ControllerNames::FindNativeButton(primaryPart)) {
    PADSetButtonMapping(port, {ConfiguredNativeButton(*item, primaryPart), button});
  } else {
    ReportUnknown(key, "", primaryPart);
  }
  uint32_t secondary = kNoInput;
  if (!secondaryPart.empty()) {
    if (const auto* item = ControllerNames::FindNativeButton(secondaryPart)) {
      secondary = ConfiguredNativeButton(*item, secondaryPart);
    } else {
      ReportUnknown(key, "secondary ", secondaryPart);
    }
  }
  PADSetAltButtonMapping(port, {secondary, button});
}
}  // namespace

void ApplyConfiguredMappings() {
  const RuntimeUserConfig& config = RuntimeConfigFile::Get();
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    const int32_t index = PADGetIndexForPort(port);
    if (index == g_configuredControllerIndices[port]) continue;
    g_configuredControllerIndices[port] = index;
    if (index < 0 || WiiRemoteInput::KindForPort(port) == WiiRemoteInput::Kind::WiiUPro) continue;
    uint32_t count = 0;
    if (PADGetButtonMappings(port, &count) == nullptr || count != 12) continue;
    for (size_t row = 0; row < config.button_bindings.size(); ++row) {
      if (config.button_bindings[row]) ApplyConfiguredRow(port, row, *config.button_bindings[row]);
    }
  }
}
}  // namespace settings_overlay
