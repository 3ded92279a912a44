// The GameCube button table, binding texts and the configured mappings per port.
#include "hle/overlay/controller_names.h"

#include <charconv>
#include <climits>
#include <cstdio>

#include "config/runtime_config_file.h"
#include "hle/pad/binding_text.h"
#include "hle/pad/pad_input.h"
#include "hle/pad/wii_remote_input.h"

namespace ControllerNames {
// Turns button texts such as "left_trigger@30" into native input codes and back, and puts the
// configured texts into the PAD mapping tables. ApplyConfiguredMappings compares each port's
// controller index with the remembered one and, on a change, sends each configured row through
// ApplyConfiguredRow. Rows of this table share their index with the configuration's keys and
// bindings, so their order must match. ResetConfiguredControllerIndices makes the next call treat
// every port as changed.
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
}  // namespace ControllerNames

namespace settings_overlay {
using ControllerNames::IsAxisCode;
using ControllerNames::kNoInput;

std::array<int32_t, 4> g_configuredControllerIndices = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};

std::string NativeBindingConfig(uint32_t code) {
  const ControllerNames::NativeButtonItem* item = ControllerNames::FindNativeCode(code);
  std::string text = item != nullptr ? item->name : "unmapped";
  // Bits 8 to 15 of an axis code hold its threshold in percent, so 0x1E there is written as "@30".
  if (IsAxisCode(code)) text += "@" + std::to_string((code >> 8) & 0xFF);
  return text;
}

uint32_t ConfiguredNativeButton(const ControllerNames::NativeButtonItem& item, std::string_view part) {
  const size_t at = part.find('@');
  if (!IsAxisCode(item.code) || at == std::string_view::npos) return item.code;
  const std::string_view digits = part.substr(at + 1);
  uint32_t threshold = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), threshold);
  // from_chars stops at the first non-digit without an error, so the end check is what rejects
  // "30x".
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return item.code;
  if (threshold < 1 || threshold > 100) return item.code;
  // The mask clears the old threshold and keeps bit 16 and the low byte; 30 * 256 puts 0x1E00 in
  // the gap.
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
  // Without a comma the count is npos, so the whole text is the primary.
  const std::string primaryPart(BindingText::Trimmed(std::string_view(value).substr(0, comma)));
  const std::string secondaryPart =
      comma == std::string::npos ? std::string() : std::string(BindingText::Trimmed(std::string_view(value).substr(comma + 1)));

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
  // Runs even with no second part: kNoInput then clears an earlier second binding, whereas an
  // unknown primary leaves the old primary in place.
  PADSetAltButtonMapping(port, {secondary, button});
}
}  // namespace

void ApplyConfiguredMappings() {
  const RuntimeUserConfig& config = RuntimeConfigFile::Get();
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    const int32_t index = PADGetIndexForPort(port);
    if (index == g_configuredControllerIndices[port]) continue;
    // Stored before the checks below, so a port they skip is not tried again until its index
    // changes or the indices are reset.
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
