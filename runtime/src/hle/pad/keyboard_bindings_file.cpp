// The keyboard bindings of the four ports and "keyboard_bindings.dat" ("KBND", version 3), which stores them.
#include "hle/pad/keyboard_bindings_file.h"

#include <algorithm>

#include "hle/pad/little_endian.h"
#include "hle/pad/pad_buttons.h"

namespace {

using namespace PadFile;

// Converts the keyboard bindings between memory and a little-endian file image. The image is a
// 32-byte header followed by one block per port: an active byte, then the button entries and the
// axis entries. Loading checks size, magic and version before it writes to the bindings, so a
// refused file leaves them as they were. Damage inside a port is instead repaired with defaults
// and reported as a warning.
constexpr uint32_t kMagic = 0x444E424B;  // "KBND"
constexpr uint32_t kVersion = 3;
constexpr size_t kHeaderBytes = 32;
constexpr size_t kEntryBytes = 8;
// One active byte and 22 entries of 8 bytes make 177 bytes per port.
constexpr size_t kPortBytes = 1 + (12 + 10) * kEntryBytes;

std::string PortWarning(size_t port, const char* what) {
  return "keyboard_bindings.dat port=" + std::to_string(port) + ": " + what;
}

}  // namespace

KeyboardPortBindings DefaultKeyboardBindings() {
  // Key -1 means unbound. The identifiers still follow the fixed order, which loading checks.
  KeyboardPortBindings port{};
  for (size_t i = 0; i < port.buttons.size(); ++i) port.buttons[i] = {-1, kPadButtonOrder[i]};
  for (size_t i = 0; i < port.axes.size(); ++i) port.axes[i] = {-1, static_cast<uint16_t>(i)};
  return port;
}

std::vector<uint8_t> StoreKeyboardBindings(const KeyboardBindings& bindings) {
  // The vector starts zeroed, so the rest of the header and the last two bytes of each entry are
  // written as 0.
  std::vector<uint8_t> file(kKeyboardBindingsFileBytes);
  Store32(file.data(), kMagic);
  Store32(file.data() + 4, kVersion);
  uint8_t* p = file.data() + kHeaderBytes;
  for (const auto& port : bindings) {
    *p++ = port.active ? 1 : 0;
    for (const auto& b : port.buttons) {
      Store32(p, static_cast<uint32_t>(b.key));
      Store16(p + 4, b.padButton);
      p += kEntryBytes;
    }
    for (const auto& a : port.axes) {
      Store32(p, static_cast<uint32_t>(a.key));
      Store16(p + 4, a.padAxis);
      p += kEntryBytes;
    }
  }
  return file;
}

bool LoadKeyboardBindings(std::span<const uint8_t> file, uint64_t fileBytes, KeyboardBindings& bindings,
                          std::vector<std::string>& warnings) {
  // The larger size counts, so a file longer than the part passed in is still refused.
  if (const uint64_t size = std::max<uint64_t>(fileBytes, file.size()); size > kKeyboardBindingsFileBytes) {
    warnings.push_back("keyboard_bindings.dat: too large (" + std::to_string(size) + " bytes)");
    return false;
  }
  // The length test comes first because magic and version take up the first 8 bytes.
  if (file.size() < 8 || Load32(file.data()) != kMagic) {
    warnings.push_back("keyboard_bindings.dat: invalid magic");
    return false;
  }
  const uint32_t version = Load32(file.data() + 4);
  if (version != kVersion) {
    warnings.push_back("keyboard_bindings.dat: version mismatch (expected 3, got " +
                       std::to_string(static_cast<int32_t>(version)) + ")");
    return false;
  }
  if (file.size() < kKeyboardBindingsFileBytes) {
    warnings.push_back("keyboard_bindings.dat: damaged (" + std::to_string(file.size()) + " bytes)");
    return false;
  }
  const KeyboardPortBindings defaults = DefaultKeyboardBindings();
  const uint8_t* p = file.data() + kHeaderBytes;
  for (size_t portIndex = 0; portIndex < bindings.size(); ++portIndex, p += kPortBytes) {
    KeyboardPortBindings& port = bindings[portIndex];
    port.active = p[0] == 1;
    bool buttonsInOrder = true;
    bool axesInOrder = true;
    bool anyKey = false;
    const uint8_t* entry = p + 1;
    for (size_t i = 0; i < port.buttons.size(); ++i, entry += kEntryBytes) {
      port.buttons[i] = {static_cast<int32_t>(Load32(entry)), Load16(entry + 4)};
      // The position decides which control an entry belongs to; the stored identifier only
      // confirms it.
      buttonsInOrder = buttonsInOrder && port.buttons[i].padButton == kPadButtonOrder[i];
    }
    for (size_t i = 0; i < port.axes.size(); ++i, entry += kEntryBytes) {
      port.axes[i] = {static_cast<int32_t>(Load32(entry)), Load16(entry + 4)};
      axesInOrder = axesInOrder && port.axes[i].padAxis == i;
    }
    if (!buttonsInOrder) {
      warnings.push_back(PortWarning(portIndex, "corrupt button identifiers, resetting to defaults"));
      // One wrong identifier resets all buttons of this port, but not its axes.
      port.buttons = defaults.buttons;
    }
    if (!axesInOrder) {
      warnings.push_back(PortWarning(portIndex, "corrupt axis identifiers, resetting to defaults"));
      port.axes = defaults.axes;
    }
    for (const auto& b : port.buttons) anyKey = anyKey || b.key != -1;
    for (const auto& a : port.axes) anyKey = anyKey || a.key != -1;
    // Tested after the resets, so a port that lost its keys to them is switched off too.
    if (port.active && !anyKey) port.active = false;
  }
  return true;
}
