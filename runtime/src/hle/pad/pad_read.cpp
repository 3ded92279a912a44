// PADRead and the pad API's lifecycle, input block and motors over the controller layer's ports.
#include <algorithm>
#include <cstring>

#include "hle/pad/gamepad_read.h"
#include "hle/pad/keyboard_read.h"
#include "hle/pad/pad_buttons.h"
#include "hle/pad/pad_input.h"
#include "hle/pad/pad_state.h"

namespace {
using tessera::input::GameController;
namespace sdl = tessera::sdl;

constexpr uint16_t kTypeSwitchPro = 7;
// Raw joystick buttons of the Wii U Pro Controller's D-pad, which its gamepad mapping lacks.
constexpr struct {
  int raw;
  uint16_t padButton;
} kWiiUProDpad[] = {{11, kPadUp}, {12, kPadDown}, {13, kPadLeft}, {14, kPadRight}};

// Takes the whole gamepad state once, so ReadGamepad and ReadExtraButtons work from the same
// sample.
void SampleGamepad(sdl::Gamepad* gamepad, GamepadState& state) {
  for (uint32_t button = 0; button < state.buttons.size(); ++button) {
    state.buttons[button] = sdl::gamepad_button_down(gamepad, button);
  }
  for (uint32_t axis = 0; axis < state.axes.size(); ++axis) state.axes[axis] = sdl::gamepad_axis(gamepad, axis);
}

// Tells ReadGamepad which pads need their triggers treated as analog only: GameCube adapters, and
// type 7 pads with the kNsoGamecubeProduct id.
bool AnalogOnlyTriggers(const GameController& controller) {
  return controller.isGameCubeAdapter ||
         (static_cast<uint16_t>(sdl::gamepad_type(controller.gamepad)) == kTypeSwitchPro &&
          controller.productId == kNsoGamecubeProduct);
}

void ReadGamepadPort(GameController& controller, PADStatus& status) {
  if (!controller.mappingLoaded) __PADLoadMapping(controller);
  GamepadState state;
  SampleGamepad(controller.gamepad, state);
  const char* name = sdl::gamepad_name(controller.gamepad);
  if (name != nullptr && std::strstr(name, "Wii U Pro Controller") != nullptr) {
    const int count = std::min(sdl::joystick_button_count(controller.gamepad), 32);
    for (const auto& dpad : kWiiUProDpad) {
      // The count check keeps a device that reports fewer raw buttons from being asked for one it
      // lacks: with 12 buttons, only raw button 11 is read.
      if (dpad.raw < count && sdl::joystick_button_down(controller.gamepad, dpad.raw)) status.button |= dpad.padButton;
    }
  }
  ReadGamepad(controller.mapping, state, AnalogOnlyTriggers(controller), status);
  ReadExtraButtons(state, status.extraButtons);
  // The LED is set only after PADSetColor has marked a new colour, which avoids a device write on
  // every read.
  if (controller.hasRgbLed && controller.ledDirty) {
    sdl::set_gamepad_led(controller.gamepad, controller.ledRed, controller.ledGreen, controller.ledBlue);
    controller.ledDirty = false;
  }
}
}  // namespace

namespace PadState {
// The state is built on the first call, so code that runs during static initialization can use it
// too.
State& Get() {
  static State state;
  return state;
}

// Fills in the default keys once; a second PADInit keeps bindings changed since. Whether a port's
// keyboard is active is left untouched. The flag set at the end also closes the time in which
// PADSetDefaultMapping may be called.
void EnsureInitialized() {
  State& state = Get();
  if (state.initialized) return;
  const KeyboardPortBindings defaults = DefaultKeyboardBindings();
  for (KeyboardPortBindings& port : state.keyboard) {
    port.buttons = defaults.buttons;
    port.axes = defaults.axes;
  }
  state.initialized = true;
}
}  // namespace PadState

int32_t PADInit() {
  PadState::EnsureInitialized();
  return 1;
}

int32_t PADReset(uint32_t) { return 1; }
int32_t PADRecalibrate(uint32_t) { return 1; }
void PADSetSpec(uint32_t) {}
void PADSetAnalogMode(uint32_t) {}

void PADBlockInput(bool blocked) {
  PadState::State& state = PadState::Get();
  // Only the change from blocked to unblocked arms the suppression. Unblocking input that was not
  // blocked does nothing, so held buttons are not lost.
  if (state.blockPAD.exchange(blocked) && !blocked) state.suppressHeldOnRead = true;
}

uint32_t PADRead(PADStatus status[kPadPorts]) {
  PadState::State& state = PadState::Get();
  // PADInit has to come before the first read: its defaults would overwrite the bindings loaded
  // here, and they are loaded only once.
  PadState::EnsureKeyboardBindingsLoaded();
  KeyboardInput keyboard{};
  keyboard.keys = sdl::keyboard_state(&keyboard.keyCount);
  const bool focused = sdl::keyboard_focus() != nullptr;
  if (focused) keyboard.mouseButtons = sdl::mouse_button_mask();
  const bool blocked = state.blockPAD.load();
  // True for a single read after an unblock, since the flag is cleared right below. If input is
  // blocked again before that read, the flag is dropped, and the next unblock sets it anew.
  const bool suppressNow = !blocked && state.suppressHeldOnRead;
  state.suppressHeldOnRead = false;
  uint32_t result = 0;
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    PADStatus& pad = status[port];
    std::memset(&pad, 0, sizeof(pad));
    GameController* controller = tessera::input::get_controller_for_player(port);
    const KeyboardPortBindings& keys = state.keyboard[port];
    if (controller == nullptr && !keys.active) {
      // An empty port gives a zeroed record with err -1. Its suppression is reset so that a
      // controller connected later does not inherit buttons from the one before.
      pad.err = -1;
      state.suppression[port] = {};
      continue;
    }
    // Without focus, an active keyboard port skips this and its record stays zeroed with err 0:
    // connected, but with nothing pressed.
    if (keys.active && focused) ReadKeyboard(keys, keyboard, pad);
    // A port whose keyboard is active never reads its gamepad, focused or not.
    if (controller != nullptr && !keys.active) {
      ReadGamepadPort(*controller, pad);
      // Port 0 sets the top bit and port 2 sets 0x20000000. A port played by keyboard sets no bit,
      // even if its controller has rumble.
      if (controller->hasRumble) result |= 0x80000000u >> port;
    }
    ApplyBlockAndSuppression(pad, state.suppression[port], blocked, suppressNow);
  }
  return result;
}

// Commands 0 and 2 send zero strengths and command 1 starts the motor; other commands, negative
// ports and empty ports are ignored.
void PADControlMotor(int32_t port, uint32_t command) {
  if (port < 0) return;
  const GameController* controller = tessera::input::get_controller_for_player(static_cast<uint32_t>(port));
  if (controller == nullptr) return;
  const bool adapter = controller->isGameCubeAdapter;
  uint16_t low = 0;
  uint16_t high = 0;
  uint16_t durationMs = 0;
  switch (command) {
    // Command 0 differs from command 2 only for controllers that are not adapters: they get a
    // duration of 1 ms instead of 0.
    case 0: durationMs = adapter ? 0 : 1; break;
    case 1:
      // For an adapter, 1 serves as a plain on value; other controllers get the strengths kept by
      // PADSetRumbleIntensity.
      low = adapter ? 1 : controller->mapping.rumbleIntensityLow;
      high = adapter ? 1 : controller->mapping.rumbleIntensityHigh;
      break;
    case 2: break;
    default: return;
  }
  tessera::input::controller_rumble(controller->instanceId, low, high, durationMs);
}

void PADControlAllMotors(const uint32_t commands[kPadPorts]) {
  for (uint32_t port = 0; port < kPadPorts; ++port) PADControlMotor(static_cast<int32_t>(port), commands[port]);
}
