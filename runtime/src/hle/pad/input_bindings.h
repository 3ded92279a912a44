// GameCube pad bindings: per port an input expression for each of fourteen pad controls, evaluated against the
// port's SDL gamepad and merged into the pad records; and the flag that withholds input while the settings
// overlay holds the controls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hle/pad/pad_input.h"

namespace InputBindings {
enum class AnalogTrigger : uint8_t { None = 0, L = 1, R = 2 };

struct Control {
  const char* key;    // "Buttons/A"
  const char* label;  // "A"
  uint16_t button;    // PAD button bit, 0 for none
  AnalogTrigger trigger;
};

inline constexpr uint32_t kControlCount = 14;
extern const std::array<Control, kControlCount> kControls;

// "expr_1_buttons_a" for port 0's A button.
std::string ConfigKey(uint32_t port, uint32_t control);

void SetInputBlocked(bool blocked);
bool InputBlocked();
// Re-reads all bindings from the configuration snapshot.
void Reload();
// Adds the bound presses and trigger values to the four records; never removes any. Null does nothing.
void Apply(PADStatus* status);
std::string GetExpression(uint32_t port, uint32_t control);  // empty out of range
// Parses and stores one binding and writes it to Config.toml; an empty text unbinds the control.
bool SetExpression(uint32_t port, uint32_t control, const std::string& text, std::string& error);
bool IsActive(uint32_t port, uint32_t control);

// Where the emulator keeps "GCPadNew.ini", as UTF-8 text.
std::string DefaultDolphinConfigPath();
// Imports the section of one pad (1 to 4) into a port; the count of imported controls, -1 when unreadable.
int32_t ImportDolphinConfig(const std::string& pathUtf8, uint32_t padNumber, uint32_t port, std::string& message,
                            std::string& error);
}  // namespace InputBindings
