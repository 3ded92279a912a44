// The controller layer: one record per open SDL gamepad, its player port (0 to 3, the GameCube pad channels)
// and the port preferences that "controller_ports.dat" keeps across runs. Main thread only: the event pump, the
// pad API, the overlay and the virtual Wii Remote all call in from it.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tessera/window/controller_ports_file.h"
#include "tessera/window/pad_mapping_records.h"
#include "tessera/window/sdl_input.h"

namespace tessera::input {
struct GameController {
  sdl::Gamepad* gamepad;  // owned: closed on removal
  bool isGameCubeAdapter;  // 057E:0337, four pads behind one device
  bool gcpSerial;          // an adapter whose serial is "GCP+"
  uint32_t instanceId;
  int32_t playerIndex;  // copy of the port, -1 none; SDL's player index wins when it has one
  bool hasRumble;
  uint16_t vendorId;
  uint16_t productId;
  // Dead zones, mappings and rumble strengths; usable only once mappingLoaded.
  ControllerMapping mapping;
  bool mappingLoaded;
  uint8_t ledRed;
  uint8_t ledGreen;
  uint8_t ledBlue;
  bool ledDirty;  // the colour must still be sent to the device
  bool hasRgbLed;
};

// Keyed by joystick instance id. Walks are in slot order, which stays put while nothing is added or removed:
// "the n-th controller" and "the first controller" always mean this order.
using ControllerRegistry = absl::flat_hash_map<uint32_t, GameController>;
ControllerRegistry& controllers();

// What add_controller answers for a refused device (the controller-added event carries it).
inline constexpr uint32_t kRefusedController = 0xFFFFFFFF;
inline constexpr uint32_t kPlayerPorts = 4;

// SDL's joystick, haptic and gamepad subsystems; failure is fatal.
void initialize();
// Stops rumble on every controller that has it; closes nothing.
void shutdown();
// Opens, registers and places the gamepad; its instance id, or kRefusedController. A known id only returns.
uint32_t add_controller(sdl::JoystickId id);
void remove_controller(sdl::JoystickId id);
// False for an unknown id; else the mapping is read again at next use and the port re-resolved.
bool refresh_controller(sdl::JoystickId id);

// SDL's player index when it has one, else the record's copy; -1 for an unknown id.
int32_t player_index(uint32_t instanceId);
// Sets both SDL's index and the copy; -1 clears.
void set_player_index(uint32_t instanceId, int32_t index);
GameController* get_controller_for_player(uint32_t port);
// SDL2's instance ids start at 0, so an empty port is an empty value.
std::optional<uint32_t> get_instance_for_player(uint32_t port);
size_t controller_count();
// The n-th record in registry order, null when n is not below the count.
GameController* controller_at(size_t n);
// Empty for an unknown id or a gamepad without a name.
std::string controller_name(uint32_t instanceId);
bool controller_has_rumble(uint32_t instanceId);
bool is_gamecube(uint32_t instanceId);
void controller_rumble(uint32_t instanceId, uint16_t low, uint16_t high, uint16_t durationMs);

// The port's preference becomes the controller's identity, or emptied (kPortEmptied) without one;
// the file is rewritten. Ports above 3 are ignored.
void persist_controller_for_player(uint32_t port, const GameController* controller);
const PortPreferences& port_preferences();
// The next use reads "controller_ports.dat" again (after the configuration directory changed).
void forget_port_preferences();
ControllerIdentity identity_of(const GameController& controller);

// The wheel movement of the current event poll.
void set_mouse_scroll(float x, float y);
void get_mouse_scroll(float* x, float* y);
}  // namespace tessera::input
