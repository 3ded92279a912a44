// The capture dialog that binds a key, a mouse button, a gamepad button or a stick direction to a target.
// Main thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace settings_overlay {
enum class RebindKind : uint8_t { KeyButton = 0, KeyAxis = 1, ControllerButton = 2, MuteHotkey = 3 };

struct RebindState {
  bool active;
  bool openPending;
  RebindKind kind;
  uint32_t port;
  uint16_t target;  // PAD button bit, or the axis id for KeyAxis
  bool alternate;   // ControllerButton: the secondary mapping
  std::optional<uint32_t> gamepadId;  // SDL2's instance ids start at 0
  std::chrono::steady_clock::time_point deadline;
  std::string label;
  std::array<uint8_t, 512> keys;
  uint32_t mouse;
  std::array<bool, 26> buttons;
  std::array<bool, 6> axisRest;  // seen near the centre since the start
};
extern RebindState g_rebind;

inline constexpr int32_t kCaptureTimeoutSeconds = 10;
inline constexpr int32_t kReservedScancode = 67;  // F10
inline constexpr int16_t kAxisRestLimit = 7999;
inline constexpr int16_t kAxisCaptureLevel = 16384;

// -2 (cleared) for a controller button, -1 (unbound) for the other kinds.
int32_t RebindClearValue(RebindKind kind);
const char* RebindInstruction(RebindKind kind);
// "Mouse left" ... "Mouse side 2" for -2 to -6, "Unmapped" for -1, SDL's scancode name, else "Unknown".
std::string KeyDisplayName(int32_t key);
// "Unmapped in %d seconds" with max(0, ceiling(seconds left)).
std::string RebindCountdown(std::chrono::steady_clock::duration left);

void BeginRebind(RebindKind kind, uint16_t target, const std::string& label, bool alternate);
void CompleteRebind(int32_t value);
// Inside the controller and the audio menus: the popup "Rebind input" while a capture runs.
void DrawRebindPrompt();
// A binding button with the key's name; pressing it starts a capture. The label follows on the same line.
void DrawKeyBinding(const char* label, int32_t key, RebindKind kind, uint16_t target, float width);
}  // namespace settings_overlay
