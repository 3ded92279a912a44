// The keyboard bindings of the four ports and "keyboard_bindings.dat" ("KBND", version 3), which stores them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct PADKeyButtonBinding {
  int32_t key;  // SDL scancode; -1 unbound; -2 to -6 mouse buttons 1 to 5
  uint16_t padButton;
};

struct PADKeyAxisBinding {
  int32_t key;
  uint16_t padAxis;
};

struct KeyboardPortBindings {
  std::array<PADKeyButtonBinding, 12> buttons;
  std::array<PADKeyAxisBinding, 10> axes;
  bool active;
};

using KeyboardBindings = std::array<KeyboardPortBindings, 4>;

inline constexpr char kKeyboardBindingsFile[] = "keyboard_bindings.dat";
inline constexpr size_t kKeyboardBindingsFileBytes = 740;

// Every key unbound, the button entries in the PAD order, the axis codes 0 to 9, inactive.
KeyboardPortBindings DefaultKeyboardBindings();
std::vector<uint8_t> StoreKeyboardBindings(const KeyboardBindings& bindings);
// Reads the file bytes into bindings, resetting a port's buttons or axes that fail their checks; returns false
// with bindings untouched when the file is refused as a whole. Warnings are appended to warnings. fileBytes is
// the whole file's size, of which file may hold only the start (one byte past the largest valid file is enough).
bool LoadKeyboardBindings(std::span<const uint8_t> file, uint64_t fileBytes, KeyboardBindings& bindings,
                          std::vector<std::string>& warnings);
