// The pad API's mapping getters and setters, and the native input a rebinding waits for.
#include "hle/pad/gamepad_read.h"
#include "hle/pad/pad_input.h"
#include "hle/pad/pad_mapping.h"

namespace {
using tessera::input::GameController;
namespace sdl = tessera::sdl;

// Loads the mapping on first use, so a getter called before the first PADRead already shows the
// file's values. While the gamepad has no player index, __PADLoadMapping returns without setting
// mappingLoaded, and the next call tries again.
GameController* Loaded(uint32_t port) {
  GameController* controller = tessera::input::get_controller_for_player(port);
  if (controller != nullptr && !controller->mappingLoaded) __PADLoadMapping(*controller);
  return controller;
}

// The count comes from the array's type, so a connected controller reports the full table, unbound
// entries included. The pointer leads into the controller's own mapping: later setter calls show
// through it, and it must not outlive the controller.
template <typename Entry, size_t N>
const Entry* Entries(const std::array<Entry, N>* entries, uint32_t* count) {
  if (entries == nullptr) {
    *count = 0;
    return nullptr;
  }
  *count = N;
  return entries->data();
}

// Overwrites the first entry with the same PAD button. A PAD button that the table lacks changes
// nothing, so the table keeps its size and its order.
void ReplaceButton(std::array<PADButtonMapping, kButtonMappingCount>& entries, PADButtonMapping mapping) {
  for (PADButtonMapping& entry : entries) {
    if (entry.padButton != mapping.padButton) continue;
    entry = mapping;
    return;
  }
}

// About half of a stick's 32767 range. The comparisons are strict, so 16383 itself does not count
// as pulled but 16384 does.
constexpr int16_t kPulled = 16383;
}  // namespace

const PADButtonMapping* PADGetButtonMappings(uint32_t port, uint32_t* count) {
  GameController* controller = Loaded(port);
  return Entries(controller != nullptr ? &controller->mapping.buttonMappings : nullptr, count);
}

const PADButtonMapping* PADGetAltButtonMappings(uint32_t port, uint32_t* count) {
  GameController* controller = Loaded(port);
  return Entries(controller != nullptr ? &controller->mapping.altButtonMappings : nullptr, count);
}

const PADAxisMapping* PADGetAxisMappings(uint32_t port, uint32_t* count) {
  GameController* controller = Loaded(port);
  return Entries(controller != nullptr ? &controller->mapping.axisMappings : nullptr, count);
}

// Changes the mapping in memory; the file follows when PADSerializeMappings is called.
void PADSetButtonMapping(uint32_t port, PADButtonMapping mapping) {
  if (GameController* controller = tessera::input::get_controller_for_player(port)) {
    ReplaceButton(controller->mapping.buttonMappings, mapping);
  }
}

void PADSetAltButtonMapping(uint32_t port, PADButtonMapping mapping) {
  if (GameController* controller = tessera::input::get_controller_for_player(port)) {
    ReplaceButton(controller->mapping.altButtonMappings, mapping);
  }
}

// Entries are matched by PAD button, not by position, so the caller's order is free. If two name
// the same PAD button, the later one wins.
void PADSetAllButtonMappings(uint32_t port, const PADButtonMapping mappings[kButtonMappingCount]) {
  for (size_t i = 0; i < kButtonMappingCount; ++i) PADSetButtonMapping(port, mappings[i]);
}

// Matches on padAxis as ReplaceButton does on padButton; a null mapping or an empty port is
// ignored.
void PADSetAxisMapping(uint32_t port, const PADAxisMapping* mapping) {
  GameController* controller = tessera::input::get_controller_for_player(port);
  if (controller == nullptr || mapping == nullptr) return;
  for (PADAxisMapping& entry : controller->mapping.axisMappings) {
    if (entry.padAxis != mapping->padAxis) continue;
    entry = *mapping;
    return;
  }
}

void PADSetAllAxisMappings(uint32_t port, const PADAxisMapping mappings[kAxisMappingCount]) {
  for (size_t i = 0; i < kAxisMappingCount; ++i) PADSetAxisMapping(port, &mappings[i]);
}

// __PADSetDefaultMapping leaves the axis table alone, so it is restored here as a separate step.
void PADRestoreDefaultMapping(uint32_t port) {
  GameController* controller = tessera::input::get_controller_for_player(port);
  if (controller == nullptr) return;
  __PADSetDefaultMapping(*controller);
  controller->mapping.axisMappings = DefaultAxes();
}

// The pointer is to the live dead zones: what the caller writes through it takes effect without a
// setter.
PADDeadZones* PADGetDeadZones(uint32_t port) {
  GameController* controller = tessera::input::get_controller_for_player(port);
  return controller != nullptr ? &controller->mapping.deadZones : nullptr;
}

// With several buttons held, the lowest button number is returned; -1 means none is down or the
// port is empty.
int32_t PADGetNativeButtonPressed(uint32_t port) {
  const GameController* controller = tessera::input::get_controller_for_player(port);
  if (controller == nullptr) return -1;
  for (uint32_t button = 0; button < sdl::kGamepadButtonCount; ++button) {
    if (sdl::gamepad_button_down(controller->gamepad, button)) return static_cast<int32_t>(button);
  }
  return -1;
}

// Returns the axis and its direction. A value of -20000 on axis 1 gives {1, -1}; {-1, 1} means
// nothing is pulled, so callers must test the first member. The lowest pulled axis wins.
std::pair<int32_t, int32_t> PADGetNativeAxisPulled(uint32_t port) {
  const GameController* controller = tessera::input::get_controller_for_player(port);
  if (controller == nullptr) return {-1, 1};
  for (int32_t axis = 0; axis < 4; ++axis) {
    const int16_t value = sdl::gamepad_axis(controller->gamepad, static_cast<uint32_t>(axis));
    if (value > kPulled) return {axis, 1};
    if (value < -kPulled) return {axis, -1};
  }
  // SDL's axes 4 and 5 are the triggers, which rest at 0 and move only upwards, so just the
  // positive side is tested.
  for (int32_t axis = 4; axis < 6; ++axis) {
    if (sdl::gamepad_axis(controller->gamepad, static_cast<uint32_t>(axis)) > kPulled) return {axis, 1};
  }
  return {-1, 1};
}

bool PADGamepadButtonPressed(sdl::Gamepad* gamepad, uint32_t nativeButton) {
  return gamepad != nullptr && nativeButton < sdl::kGamepadButtonCount && sdl::gamepad_button_down(gamepad, nativeButton);
}
