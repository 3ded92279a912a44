// The runtime's host table: SDL through the graphics layer's seam, the pad layer's port 0 and input block, and
// the netplay flags.
#include "hle/netplay/input_tape.h"
#include "hle/netplay/live.h"
#include "hle/pad/input_bindings.h"
#include "hle/pad/wii_remote_input.h"
#include "hle/wpad/wiimote_host.h"

namespace TorvikWiimote {
namespace {
// A negative index has to be caught before the cast, since -1 would turn into 4294967295.
tessera::sdl::Gamepad* Port0Gamepad() {
  const int32_t index = PADGetIndexForPort(0);
  if (index < 0) return nullptr;
  return PADGetSDLGamepadForIndex(static_cast<uint32_t>(index));
}
}  // namespace

const WiimoteHost& SdlWiimoteHost() {
  namespace sdl = tessera::sdl;
  // Filled by position, so the entries must follow the member order of WiimoteHost. The last three
  // share one signature, and swapping them would still compile. Being static, the table is built
  // on the first call and stays valid for references handed out by Host().
  static const WiimoteHost host{
      &sdl::keyboard_focus,
      &sdl::keyboard_state,
      &sdl::mouse_state,
      &sdl::relative_mouse_motion,
      &sdl::get_window_size,
      &sdl::set_window_relative_mouse_mode,
      &sdl::warp_mouse_in_window,
      &sdl::window_from_id,
      &Port0Gamepad,
      &sdl::gamepad_id,
      &sdl::gamepad_type,
      &sdl::gamepad_has_sensor,
      &sdl::set_gamepad_sensor_enabled,
      &sdl::gamepad_sensor_data,
      &sdl::gamepad_button,
      &sdl::gamepad_right_trigger,
      &InputBindings::InputBlocked,
      &WiiRemoteInput::IsRemoteChannel,
      &Quenbrisk::Netplay::Live::Active,
      &Quenbrisk::Netplay::InputTape::Recording,
      &Quenbrisk::Netplay::InputTape::Replaying,
  };
  return host;
}
}  // namespace TorvikWiimote
