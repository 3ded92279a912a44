// The pad API's keyboard binding functions over the four ports' tables.
#include "hle/pad/pad_input.h"
#include "hle/pad/pad_state.h"

namespace {
// Reads and changes the ports' keyboard binding tables held in PadState. An entry is found by its
// pad button or axis code and a setter replaces only its key, so the order and codes of the table
// stay as they were. The member pointer passed as field lets SetBinding and SetBindings serve
// buttons and axes alike. KeyPort gives null for ports above 3, which the public functions turn
// into false, null or no action.
template <typename Binding, size_t N, typename Field>
bool SetBinding(std::array<Binding, N>& entries, const Binding& binding, Field field) {
  for (Binding& entry : entries) {
    if (entry.*field != binding.*field) continue;
    entry.key = binding.key;
    return true;
  }
  return false;
}

template <typename Binding, size_t N, typename Field>
bool SetBindings(std::array<Binding, N>& entries, const Binding* bindings, Field field) {
  for (size_t i = 0; i < N; ++i) {
    // Stops at the first code without an entry; keys set before it stay changed.
    if (!SetBinding(entries, bindings[i], field)) return false;
  }
  return true;
}

KeyboardPortBindings* KeyPort(uint32_t port) { return port < kPadPorts ? &PadState::Get().keyboard[port] : nullptr; }
}  // namespace

bool PADSetKeyButtonBinding(uint32_t port, PADKeyButtonBinding binding) {
  KeyboardPortBindings* keys = KeyPort(port);
  return keys != nullptr && SetBinding(keys->buttons, binding, &PADKeyButtonBinding::padButton);
}

bool PADSetKeyButtonBindings(uint32_t port, const PADKeyButtonBinding bindings[12]) {
  KeyboardPortBindings* keys = KeyPort(port);
  return keys != nullptr && SetBindings(keys->buttons, bindings, &PADKeyButtonBinding::padButton);
}

const PADKeyButtonBinding* PADGetKeyButtonBindings(uint32_t port, uint32_t* count) {
  PadState::EnsureInitialized();
  PadState::EnsureKeyboardBindingsLoaded();
  const KeyboardPortBindings* keys = KeyPort(port);
  // count is not written on this path, so callers must test the pointer first.
  if (keys == nullptr || !keys->active) return nullptr;
  *count = static_cast<uint32_t>(keys->buttons.size());
  // Points into the live table, so later changes to the port show through it.
  return keys->buttons.data();
}

bool PADSetKeyAxisBinding(uint32_t port, PADKeyAxisBinding binding) {
  KeyboardPortBindings* keys = KeyPort(port);
  return keys != nullptr && SetBinding(keys->axes, binding, &PADKeyAxisBinding::padAxis);
}

bool PADSetKeyAxisBindings(uint32_t port, const PADKeyAxisBinding bindings[10]) {
  KeyboardPortBindings* keys = KeyPort(port);
  return keys != nullptr && SetBindings(keys->axes, bindings, &PADKeyAxisBinding::padAxis);
}

const PADKeyAxisBinding* PADGetKeyAxisBindings(uint32_t port, uint32_t* count) {
  const KeyboardPortBindings* keys = KeyPort(port);
  if (keys == nullptr || !keys->active) return nullptr;
  *count = static_cast<uint32_t>(keys->axes.size());
  return keys->axes.data();
}

void PADSetKeyboardActive(uint32_t port, bool active) {
  if (KeyboardPortBindings* keys = KeyPort(port)) keys->active = active;
}

void PADClearKeyBindings(uint32_t port) {
  // Clears the active flag too, so the getters return null until PADSetKeyboardActive turns the
  // port on again.
  if (KeyboardPortBindings* keys = KeyPort(port)) *keys = DefaultKeyboardBindings();
}
