// The pad API's port management and per-port controller queries.
#include "hle/pad/pad_input.h"

namespace {
using tessera::input::GameController;
namespace input = tessera::input;
namespace sdl = tessera::sdl;

// Values in the numbering of gamepad types. PADGetControllerTypeForIndex puts the second in place
// of the first for one product id.
constexpr int32_t kTypeSwitchPro = 7;
constexpr int32_t kTypeNsoGamecube = 12;

// A port is a player number, while the ForIndex functions take a position in the list of connected
// controllers. The two differ as soon as a controller has no port or ports are assigned out of
// order.
GameController* Port(uint32_t port) { return input::get_controller_for_player(port); }

// Accepts null, so callers can pass Port's result unchecked. Adapters are left out because
// PADControlMotor sends them a fixed 1 instead of the stored intensities.
bool AdjustableRumble(const GameController* controller) {
  return controller != nullptr && !controller->isGameCubeAdapter && controller->hasRumble;
}
}  // namespace

uint32_t PADCount() { return static_cast<uint32_t>(input::controller_count()); }

GameController* __PADGetControllerForIndex(uint32_t index) { return input::controller_at(index); }

sdl::Gamepad* PADGetSDLGamepadForIndex(uint32_t index) {
  const GameController* controller = input::controller_at(index);
  return controller != nullptr ? controller->gamepad : nullptr;
}

const char* PADGetNameForControllerIndex(uint32_t index) {
  const GameController* controller = input::controller_at(index);
  return controller != nullptr ? sdl::gamepad_name(controller->gamepad) : nullptr;
}

// Gives 0 for an index without a controller. A type of 7 with the product id kNsoGamecubeProduct
// is reported as 12, so that callers can tell that pad from other type 7 pads.
int32_t PADGetControllerTypeForIndex(uint32_t index) {
  const GameController* controller = input::controller_at(index);
  if (controller == nullptr) return 0;
  const auto type = static_cast<int32_t>(sdl::gamepad_type(controller->gamepad));
  return type == kTypeSwitchPro && controller->productId == kNsoGamecubeProduct ? kTypeNsoGamecube : type;
}

// Finds the controller by address and counts its place in the list. ApplyTriggerMappings passes
// the result to PADGetSDLGamepadForIndex, so this iteration order must agree with controller_at.
int32_t PADGetIndexForPort(uint32_t port) {
  const GameController* target = Port(port);
  if (target == nullptr) return -1;
  int32_t index = 0;
  for (const auto& [id, controller] : input::controllers()) {
    if (&controller == target) return index;
    ++index;
  }
  return -1;
}

void PADSetPortForIndex(uint32_t index, uint32_t port) {
  // The index check also guards the use of chosen below, which is not tested for null.
  if (port >= kPadPorts || index >= PADCount()) return;
  GameController* chosen = input::controller_at(index);
  const int32_t old = input::player_index(chosen->instanceId);
  // The present holder loses its port first, so that two controllers do not share one player
  // index.
  if (GameController* holder = Port(port); holder != nullptr && holder != chosen) {
    input::set_player_index(holder->instanceId, -1);
  }
  // Moving a controller from port 0 to port 2 clears the stored choice for port 0, which would
  // otherwise still name it. Nothing is cleared when it had no port or stays on the same one.
  if (old >= 0 && old != static_cast<int32_t>(port)) input::persist_controller_for_player(old, nullptr);
  input::set_player_index(chosen->instanceId, static_cast<int32_t>(port));
  input::persist_controller_for_player(port, chosen);
}

// The stored choice is dropped even when no controller is on the port now.
void PADClearPort(uint32_t port) {
  input::persist_controller_for_player(port, nullptr);
  if (GameController* controller = Port(port)) input::set_player_index(controller->instanceId, -1);
}

const char* PADGetName(uint32_t port) {
  const GameController* controller = Port(port);
  return controller != nullptr ? sdl::gamepad_name(controller->gamepad) : nullptr;
}

void PADGetVidPid(uint32_t port, uint32_t* vendor, uint32_t* product) {
  *vendor = 0;
  *product = 0;
  if (const GameController* controller = Port(port)) {
    *vendor = controller->vendorId;
    *product = controller->productId;
  }
}

// Only stores the colour and marks it dirty. ReadGamepadPort sends it on a later PADRead, and only
// to a controller with an RGB LED, so true does not mean that a light has changed.
bool PADSetColor(uint32_t port, uint8_t red, uint8_t green, uint8_t blue) {
  GameController* controller = Port(port);
  if (controller == nullptr) return false;
  controller->ledRed = red;
  controller->ledGreen = green;
  controller->ledBlue = blue;
  controller->ledDirty = true;
  return true;
}

// Gives the stored colour, not one read from the device. The outputs keep their old values when
// false is returned.
bool PADGetColor(uint32_t port, uint8_t* red, uint8_t* green, uint8_t* blue) {
  const GameController* controller = Port(port);
  if (controller == nullptr) return false;
  *red = controller->ledRed;
  *green = controller->ledGreen;
  *blue = controller->ledBlue;
  return true;
}

bool PADSetSensorEnabled(uint32_t port, sdl::SensorKind sensor, bool enabled) {
  const GameController* controller = Port(port);
  return controller != nullptr && sdl::set_gamepad_sensor_enabled(controller->gamepad, sensor, enabled);
}

bool PADHasSensor(uint32_t port, sdl::SensorKind sensor) {
  const GameController* controller = Port(port);
  return controller != nullptr && sdl::gamepad_has_sensor(controller->gamepad, sensor);
}

bool PADGetSensorData(uint32_t port, sdl::SensorKind sensor, float* data, uint32_t count) {
  const GameController* controller = Port(port);
  // A sensor sample is three floats, so a smaller buffer is refused before anything is written.
  if (controller == nullptr || data == nullptr || count < 3) return false;
  return sdl::gamepad_sensor_data(controller->gamepad, sensor, data);
}

// The strengths are used by the next PADControlMotor start command; a motor already running is not
// updated here.
bool PADSetRumbleIntensity(uint32_t port, uint16_t low, uint16_t high) {
  GameController* controller = Port(port);
  if (!AdjustableRumble(controller)) return false;
  controller->mapping.rumbleIntensityLow = low;
  controller->mapping.rumbleIntensityHigh = high;
  return true;
}

// Both outputs are set to 0 when the intensity is not adjustable, so they are defined even when
// the result is false.
bool PADGetRumbleIntensity(uint32_t port, uint16_t* low, uint16_t* high) {
  const GameController* controller = Port(port);
  const bool adjustable = AdjustableRumble(controller);
  *low = adjustable ? controller->mapping.rumbleIntensityLow : 0;
  *high = adjustable ? controller->mapping.rumbleIntensityHigh : 0;
  return adjustable;
}

bool PADSupportsRumbleIntensity(uint32_t port) { return AdjustableRumble(Port(port)); }

bool PADIsGCAdapter(uint32_t port) {
  const GameController* controller = Port(port);
  return controller != nullptr && controller->isGameCubeAdapter;
}

// The level is a fraction: 75 percent gives 0.75, and an unknown charge gives -1. With no
// controller on the port the result is Error and level is not written.
sdl::PowerState PADGetBatteryState(uint32_t port, float* level) {
  const GameController* controller = Port(port);
  if (controller == nullptr) return sdl::PowerState::Error;
  int percent = -1;
  const sdl::PowerState state = sdl::gamepad_power(controller->gamepad, &percent);
  *level = percent == -1 ? -1.0f : static_cast<float>(percent) * 0.01f;
  return state;
}

// Returns the type as the gamepad layer reports it, without the product id case of
// PADGetControllerTypeForIndex, so the two can differ for the same controller.
int32_t PADGetControllerType(uint32_t port) {
  const GameController* controller = Port(port);
  return controller != nullptr ? static_cast<int32_t>(sdl::gamepad_type(controller->gamepad)) : 0;
}
