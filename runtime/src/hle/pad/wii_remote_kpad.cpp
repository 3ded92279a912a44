// Reading a real Wii Remote, its Nunchuk or its Classic Controller into one KPAD sample.
#include "hle/pad/wii_remote_kpad.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "config/runtime_config_file.h"
#include "hle/pad/wii_remote_internal.h"
#include "tessera/window/sdl_input.h"

namespace WiiRemoteInput {
namespace {
namespace sdl = tessera::sdl;
using sdl::SensorKind;

// Builds one KPAD sample per call from SDL's buttons, axes and sensors. ReadKpadSample picks the
// path: a connected remote is read live, with its Nunchuk or Classic Controller added according to
// the kind, while a remote that just dropped out gets a neutral sample from FillGraceSample. The
// last accepted accelerometer values are kept per port, so a rejected reading or a drop-out
// repeats the last orientation. Before the first accepted reading that is (0, -1, 0), the remote
// lying flat on the KPAD axes.
struct LastAcc {
  bool valid = false;
  float xyz[3] = {0.0f, -1.0f, 0.0f};
};
std::array<LastAcc, 4> g_lastAcc;
std::array<LastAcc, 4> g_lastNunchukAcc;

struct ButtonSource {
  uint32_t bit;
  int joystickButton;
};
// These are raw joystick button numbers, read with joystick_button_down; they are not SDL's
// gamepad button numbers, which the Nunchuk's C uses.
constexpr ButtonSource kRemoteButtons[] = {
    {kRemoteLeft, 24}, {kRemoteRight, 25}, {kRemoteDown, 23}, {kRemoteUp, 22}, {kRemotePlus, 19},
    {kRemoteTwo, 18},  {kRemoteOne, 17},   {kRemoteB, 16},    {kRemoteA, 15},  {kRemoteMinus, 20},
    {kRemoteHome, 21},
};
constexpr ButtonSource kClassicButtons[] = {
    {kClassicUp, 11}, {kClassicLeft, 13}, {kClassicX, 3},     {kClassicA, 1},      {kClassicY, 2},
    {kClassicB, 0},   {kClassicR, 10},    {kClassicPlus, 6},  {kClassicHome, 5},   {kClassicMinus, 4},
    {kClassicL, 9},   {kClassicDown, 12}, {kClassicRight, 14},
};
// SDL gamepad numbers.
constexpr uint32_t kLeftShoulder = 9, kLeftTrigger = 4, kRightTrigger = 5;

template <size_t N>
uint32_t JoystickButtons(sdl::Gamepad* gamepad, const ButtonSource (&sources)[N]) {
  uint32_t bits = 0;
  for (const ButtonSource& source : sources) {
    if (sdl::joystick_button_down(gamepad, source.joystickButton)) bits |= source.bit;
  }
  return bits;
}

// The product is a float, so negating -32768 does not overflow. That value divided by 32767 lies
// just outside -1, hence the clamp.
float Unit(int16_t value, float sign) { return std::clamp(sign * value / 32767.0f, -1.0f, 1.0f); }

int16_t RawFromUnit(float unit) {
  // The range is not symmetric: 0.5 gives 256 and -1.0 gives -512, but 1.0 would give 512 and is
  // held at 511.
  return static_cast<int16_t>(std::clamp(std::lround(unit * 512.0f), -512L, 511L));
}

// On the game's KPAD axes (x, -y, z); remembered as the port's last good value when accepted, which a rejected
// reading repeats.
bool ReadAcc(sdl::Gamepad* gamepad, SensorKind sensor, LastAcc& last, float out[3]) {
  float g[3];
  const bool accepted = ReadAccelG(gamepad, sensor, g);
  if (accepted) {
    last.valid = true;
    last.xyz[0] = g[0];
    last.xyz[1] = -g[1];
    last.xyz[2] = g[2];
  }
  // Copies the remembered value in both cases, so out is filled even when the reading was
  // rejected.
  std::memcpy(out, last.xyz, sizeof(last.xyz));
  return accepted;
}

void ReadNunchuk(sdl::Gamepad* gamepad, uint32_t port, KpadSample& sample) {
  sample.hasNunchuk = true;
  if (sdl::gamepad_button_down(gamepad, kLeftShoulder)) sample.buttons |= kNunchukC;
  // Z arrives as a trigger axis and not as a button; anything above 0 counts as pressed.
  if (sdl::gamepad_axis(gamepad, kLeftTrigger) > 0) sample.buttons |= kNunchukZ;
  sample.nunchukStick[0] = Unit(sdl::gamepad_axis(gamepad, 0), 1.0f);
  // SDL's y axis grows downwards and KPAD's upwards, so the sign is turned.
  sample.nunchukStick[1] = Unit(sdl::gamepad_axis(gamepad, 1), -1.0f);
  ReadAcc(gamepad, SensorKind::LeftAccelerometer, g_lastNunchukAcc[port], sample.nunchukAcc);
}

void ReadClassic(sdl::Gamepad* gamepad, KpadSample& sample) {
  sample.hasClassic = true;
  sample.classicButtons = JoystickButtons(gamepad, kClassicButtons);
  if (sdl::gamepad_axis(gamepad, kRightTrigger) > 0) sample.classicButtons |= kClassicZR;
  if (sdl::gamepad_axis(gamepad, kLeftTrigger) > 0) sample.classicButtons |= kClassicZL;
  // Turns the two y axes, in the order left x, left y, right x, right y.
  constexpr float kSigns[4] = {1.0f, -1.0f, 1.0f, -1.0f};
  for (uint32_t axis = 0; axis < 4; ++axis) {
    sample.classicSticks[axis] = Unit(sdl::gamepad_axis(gamepad, axis), kSigns[axis]);
    sample.classicRawSticks[axis] = RawFromUnit(sample.classicSticks[axis]);
  }
  // L and R are read as plain buttons, so the analogue value is either 0 or full; this needs
  // classicButtons filled first.
  sample.classicTriggers[0] = (sample.classicButtons & kClassicL) != 0 ? 255 : 0;
  sample.classicTriggers[1] = (sample.classicButtons & kClassicR) != 0 ? 255 : 0;
}
}  // namespace

int16_t ClassicStickRaw(int16_t value, bool invert) { return RawFromUnit(Unit(value, invert ? -1.0f : 1.0f)); }

void FillGraceSample(uint32_t port, Kind kind, KpadSample& sample) {
  sample = KpadSample{};
  // Buttons and sticks stay at zero, so a drop-out releases whatever was held, while the
  // orientation and the extension flags do not jump. The port must be 0 to 3.
  std::memcpy(sample.acc, g_lastAcc[port].xyz, sizeof(sample.acc));
  sample.hasNunchuk = kind == Kind::RemoteNunchuk;
  sample.hasClassic = kind == Kind::RemoteClassic;
}

bool ReadKpadSample(uint32_t port, KpadSample& sample) {
  if (port > 3) return false;
  sdl::Gamepad* gamepad = sdl::gamepad_for_player(static_cast<int>(port));
  const Kind kind = gamepad != nullptr ? KindForName(sdl::gamepad_name(gamepad)) : Kind::None;
  if (!IsRemote(kind)) {
    // With no gamepad this may still answer a remote in its grace period; with a different gamepad
    // on the port it answers no remote, and the sample is left untouched.
    const Kind remembered = EffectiveKind(port);
    if (!IsRemote(remembered)) return false;
    FillGraceSample(port, remembered, sample);
    return true;
  }
  if (sdl::joystick_button_count(gamepad) < 0) return false;
  // Must come before both sensor reads, which fail while a sensor is not enabled.
  EnsureSensors(gamepad, port);
  sample = KpadSample{};
  sample.buttons = JoystickButtons(gamepad, kRemoteButtons);

  float raw[3];
  // Read apart from the filtered value so that the trace can show what was rejected and why the
  // sample repeats an old value.
  const bool rawRead = ReadSensorG(gamepad, SensorKind::Accelerometer, raw);
  const bool accepted = ReadAcc(gamepad, SensorKind::Accelerometer, g_lastAcc[port], sample.acc);
  // Runs before the extension is read, so the traced buttons are the remote's own, without C and
  // Z. The highest bit is 0x8000, so 16 bits hold them all.
  TraceSample(port, static_cast<uint16_t>(sample.buttons), rawRead ? raw : nullptr, accepted, sample.acc);

  if (kind == Kind::RemoteNunchuk) ReadNunchuk(gamepad, port, sample);
  if (kind == Kind::RemoteClassic) ReadClassic(gamepad, sample);
  return true;
}
}  // namespace WiiRemoteInput
