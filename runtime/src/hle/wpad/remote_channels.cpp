// The channel rule, the banner and the overlay's queries.
#include "hle/wpad/remote_channels.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "hle/netplay/motion_conventions.h"
#include "hle/wpad/host_input.h"
#include "hle/wpad/remote_state.h"
#include "hle/wpad/wiimote_host.h"

namespace TorvikWiimote {
namespace {
constexpr char kBanner[] =
    "[wiimote] virtual Wii Remote + MotionPlus on channel 0 (keyboard/mouse or DualSense)\n"
    "[wiimote]   pointer: mouse | A: left click / Z | B: right click / X | 1 / 2: 1 / 2\n"
    "[wiimote]   +: Enter / = | -: Backspace / - | Home: H | D-pad: arrows / WASD\n"
    "[wiimote]   tilt (MotionPlus): hold Left Shift or middle mouse and move the mouse, wheel rolls\n"
    "[wiimote]   shake: Space | recenter: R\n";
}  // namespace

// The order of the tests is the rule. Online play comes first and serves channels 0 and 1 whatever
// is connected; a replay then claims channel 0 even when a real remote holds it. The recording
// conflict can therefore arise only offline and outside a replay.
bool VirtualRemoteActive(uint32_t channel) {
  const WiimoteHost& host = Host();
  if (host.onlineActive()) return channel <= 1;
  if (channel != 0) return false;
  if (host.tapeReplaying()) return true;
  if (!host.realRemoteOnChannel(0)) return true;
  if (host.tapeRecording()) throw std::runtime_error("Motion recording currently supports the virtual remote only");
  return false;
}

void LoadConventions() {
  const Quenbrisk::Netplay::MotionPlusConventions conventions = Quenbrisk::Netplay::ReadMotionPlusConventions();
  Remote& remote = CurrentRemote();
  remote.motionPlusSigns = conventions.axisSigns;
  remote.motionPlusDirectionSign = conventions.directionSign;
}

void Announce() {
  // LoadConventions writes to the current remote, so g_local has to be made current here in case
  // an online remote is selected.
  const ScopedCurrentRemote local(g_local);
  if (g_local.announced) return;
  g_local.announced = true;
  LoadConventions();
  g_local.log = std::getenv("TORVIK_WIIMOTE_LOG") != nullptr;
  std::fputs(kBanner, stderr);
}

// The replay test comes first, which also keeps VirtualRemoteActive from being asked then. Outside
// a replay this can throw, because that call can.
bool CursorShouldHide() {
  const WiimoteHost& host = Host();
  if (host.tapeReplaying() || !VirtualRemoteActive(0) || DualSenseGamepad() != nullptr) return false;
  if (host.keyboardFocus() == nullptr) return false;
  return !host.inputBlocked();
}

// Replay outranks a connected real remote, matching the order in VirtualRemoteActive.
const char* ActiveInputName() {
  const WiimoteHost& host = Host();
  if (host.tapeReplaying()) return "Motion input playback";
  if (host.realRemoteOnChannel(0)) return "Wii Remote (Bluetooth)";
  if (DualSenseActive()) return "DualSense gyro";
  return "Keyboard and mouse";
}
}  // namespace TorvikWiimote
