// The pad API: the console's GameCube pad interface over the controller layer's player ports and the keyboard
// bindings, with the host's own port, query, mapping, keyboard and name functions. Main thread only; a port
// without a controller is no error (none, false or 0, and setters do nothing).
#pragma once

#include <cstdint>
#include <utility>

#include "hle/pad/keyboard_bindings_file.h"
#include "tessera/window/input.h"

struct PADStatus {
  uint16_t button;
  int8_t stickX;
  int8_t stickY;
  int8_t substickX;
  int8_t substickY;
  uint8_t triggerLeft;
  uint8_t triggerRight;
  uint8_t analogA;
  uint8_t analogB;
  int8_t err;  // 0 connected, -1 no controller
  uint8_t reserved[2];
  uint8_t extraButtons[3];  // host buttons the console pad lacks (back, guide, misc, paddles, stick clicks)
};

inline constexpr uint32_t kPadPorts = 4;

// Reading.
int32_t PADInit();
// Fills the four records; bit 0x80000000 >> port for every port whose gamepad was read and has rumble.
uint32_t PADRead(PADStatus status[kPadPorts]);
int32_t PADReset(uint32_t mask);
int32_t PADRecalibrate(uint32_t mask);
void PADSetSpec(uint32_t spec);
void PADSetAnalogMode(uint32_t mode);
// While blocked every read is neutral; what is held at the unblock stays hidden until released.
void PADBlockInput(bool blocked);
// 0 stop, 1 rumble, 2 hard stop.
void PADControlMotor(int32_t port, uint32_t command);
void PADControlAllMotors(const uint32_t commands[kPadPorts]);

// Ports and controllers, counted in the registry's order.
uint32_t PADCount();
tessera::input::GameController* __PADGetControllerForIndex(uint32_t index);
tessera::sdl::Gamepad* PADGetSDLGamepadForIndex(uint32_t index);
const char* PADGetNameForControllerIndex(uint32_t index);
// SDL3's type numbers; 12 for the second-generation GameCube controller.
int32_t PADGetControllerTypeForIndex(uint32_t index);
int32_t PADGetIndexForPort(uint32_t port);
void PADSetPortForIndex(uint32_t index, uint32_t port);
void PADClearPort(uint32_t port);
const char* PADGetName(uint32_t port);

// Per-port queries.
void PADGetVidPid(uint32_t port, uint32_t* vendor, uint32_t* product);
bool PADSetColor(uint32_t port, uint8_t red, uint8_t green, uint8_t blue);
bool PADGetColor(uint32_t port, uint8_t* red, uint8_t* green, uint8_t* blue);
bool PADSetSensorEnabled(uint32_t port, tessera::sdl::SensorKind sensor, bool enabled);
bool PADHasSensor(uint32_t port, tessera::sdl::SensorKind sensor);
bool PADGetSensorData(uint32_t port, tessera::sdl::SensorKind sensor, float* data, uint32_t count);
bool PADSetRumbleIntensity(uint32_t port, uint16_t low, uint16_t high);
bool PADGetRumbleIntensity(uint32_t port, uint16_t* low, uint16_t* high);
bool PADSupportsRumbleIntensity(uint32_t port);
bool PADIsGCAdapter(uint32_t port);
// Error without a controller (level untouched); SDL2 gives no percentage, so the level is -1.0.
tessera::sdl::PowerState PADGetBatteryState(uint32_t port, float* level);
int32_t PADGetControllerType(uint32_t port);

// Mappings. The getters load the controller's mapping file first.
const PADButtonMapping* PADGetButtonMappings(uint32_t port, uint32_t* count);
const PADButtonMapping* PADGetAltButtonMappings(uint32_t port, uint32_t* count);
const PADAxisMapping* PADGetAxisMappings(uint32_t port, uint32_t* count);
void PADSetButtonMapping(uint32_t port, PADButtonMapping mapping);
void PADSetAltButtonMapping(uint32_t port, PADButtonMapping mapping);
void PADSetAllButtonMappings(uint32_t port, const PADButtonMapping mappings[kButtonMappingCount]);
void PADSetAxisMapping(uint32_t port, const PADAxisMapping* mapping);
void PADSetAllAxisMappings(uint32_t port, const PADAxisMapping mappings[kAxisMappingCount]);
void PADRestoreDefaultMapping(uint32_t port);
PADDeadZones* PADGetDeadZones(uint32_t port);
// 12 button mappings followed by 10 axis mappings; fatal once PADInit has run.
void PADSetDefaultMapping(const void* mappings, uint32_t gamepadType);
// Writes every controller's mapping file and "keyboard_bindings.dat".
void PADSerializeMappings();
void __PADSetDefaultMapping(tessera::input::GameController& controller);
void __PADLoadMapping(tessera::input::GameController& controller);
// The lowest SDL gamepad button held, -1 for none.
int32_t PADGetNativeButtonPressed(uint32_t port);
// (nativeAxis, nativeDirection) of the first axis pulled past half; (-1, 1) for none.
std::pair<int32_t, int32_t> PADGetNativeAxisPulled(uint32_t port);
bool PADGamepadButtonPressed(tessera::sdl::Gamepad* gamepad, uint32_t nativeButton);

// Keyboard bindings.
bool PADSetKeyButtonBinding(uint32_t port, PADKeyButtonBinding binding);
bool PADSetKeyButtonBindings(uint32_t port, const PADKeyButtonBinding bindings[12]);
const PADKeyButtonBinding* PADGetKeyButtonBindings(uint32_t port, uint32_t* count);
bool PADSetKeyAxisBinding(uint32_t port, PADKeyAxisBinding binding);
bool PADSetKeyAxisBindings(uint32_t port, const PADKeyAxisBinding bindings[10]);
const PADKeyAxisBinding* PADGetKeyAxisBindings(uint32_t port, uint32_t* count);
void PADSetKeyboardActive(uint32_t port, bool active);
void PADClearKeyBindings(uint32_t port);

// Names.
const char* PADGetButtonName(uint16_t button);
const char* PADGetAxisName(uint16_t axis);
const char* PADGetAxisDirectionLabel(uint16_t axis);
const char* PADGetNativeButtonName(uint32_t gamepadButton);
const char* PADGetNativeAxisName(uint32_t gamepadAxis);

