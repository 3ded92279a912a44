// GameCube-pad replacements.
#include "hle/pad/pad_replacements.h"

#include <cstring>

#include "hle/pad/input_bindings.h"
#include "hle/pad/wii_remote_input.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kMotorRumble = 1;
constexpr uint16_t kPadTriggerL = 0x0040;
constexpr uint16_t kPadTriggerR = 0x0020;
// Entries with a higher native button number, such as unbound ones, are skipped by
// PressMappedTriggers.
constexpr uint32_t kLastGamepadButton = 25;

// The default host calls the pad API directly. ScopedPadHost swaps in another table, and the HLE
// entry points go through g_padHost to reach it.
constexpr PadHost kHostPads = {&PADInit, &PADRead, &PADReset, &PADRecalibrate, &PADControlMotor};
const PadHost* g_padHost = &kHostPads;
bool g_rumbleEnabled = true;

// A trigger mapped to a gamepad button reads fully pressed while that button is held.
void PressMappedTriggers(PADStatus& status, tessera::sdl::Gamepad* gamepad, const PADButtonMapping* mappings,
                         uint32_t count) {
  for (uint32_t i = 0; mappings != nullptr && i < count; ++i) {
    const PADButtonMapping& mapping = mappings[i];
    if (mapping.nativeButton > kLastGamepadButton) continue;
    // Only the two trigger bits matter here, as other buttons were already handled by the host's
    // read.
    if (mapping.padButton != kPadTriggerL && mapping.padButton != kPadTriggerR) continue;
    if (!PADGamepadButtonPressed(gamepad, mapping.nativeButton)) continue;
    (mapping.padButton == kPadTriggerL ? status.triggerLeft : status.triggerRight) = 255;
  }
}

// Adds full presses from the primary table and then from the alternate one. A trigger is only
// raised to 255, so an analog value stays as read when no mapped button is held.
void ApplyTriggerMappings(PADStatus status[kPadPorts]) {
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    // A port that reported an error has no input to add to.
    if (status[port].err != 0) continue;
    const int32_t index = PADGetIndexForPort(port);
    tessera::sdl::Gamepad* gamepad = index >= 0 ? PADGetSDLGamepadForIndex(static_cast<uint32_t>(index)) : nullptr;
    if (gamepad == nullptr) continue;
    uint32_t count = 0;
    const PADButtonMapping* mappings = PADGetButtonMappings(port, &count);
    PressMappedTriggers(status[port], gamepad, mappings, count);
    mappings = PADGetAltButtonMappings(port, &count);
    PressMappedTriggers(status[port], gamepad, mappings, count);
  }
}

// The guest's record is big-endian, so the button word goes out high byte first: 0x0140 becomes
// 0x01, 0x40. The signed stick values and err keep their bit patterns, and the last byte is
// padding.
void WriteGuestRecord(uint32_t address, const PADStatus& status) {
  const uint8_t bytes[kGuestPadStatusBytes] = {
      static_cast<uint8_t>(status.button >> 8), static_cast<uint8_t>(status.button),
      static_cast<uint8_t>(status.stickX),      static_cast<uint8_t>(status.stickY),
      static_cast<uint8_t>(status.substickX),   static_cast<uint8_t>(status.substickY),
      status.triggerLeft,                       status.triggerRight,
      status.analogA,                           status.analogB,
      static_cast<uint8_t>(status.err),         0};
  for (uint32_t i = 0; i < kGuestPadStatusBytes; ++i) Memory::Write8(address + i, bytes[i]);
}
}  // namespace

// Keeps only the host's address, so the host must outlive this object. Nested scopes have to end
// in reverse order for the right host to come back.
ScopedPadHost::ScopedPadHost(const PadHost& host) : previous_(g_padHost) { g_padHost = &host; }
ScopedPadHost::~ScopedPadHost() { g_padHost = previous_; }

// Any nonzero result from the host becomes 1 for the guest.
int32_t PAD__Init_HLE() { return g_padHost->init() != 0 ? 1 : 0; }
int32_t PAD__Reset_HLE(uint32_t mask) { return g_padHost->reset(mask) != 0 ? 1 : 0; }
int32_t PAD__Recalibrate_HLE(uint32_t mask) { return g_padHost->recalibrate(mask) != 0 ? 1 : 0; }

void PAD__ControlMotor_HLE(int32_t channel, uint32_t command) {
  // With rumble off, a start request is turned into a stop, while the stop commands pass
  // unchanged.
  if (command == kMotorRumble && !g_rumbleEnabled) command = 0;
  g_padHost->controlMotor(channel, command);
}

// Affects later commands only; a motor that is already running keeps going until the next one.
void PAD_HLE_SetRumbleEnabled(bool enabled) { g_rumbleEnabled = enabled; }

uint32_t PAD__Read_HLE(uint32_t statusArray) {
  // A null guest address ends the call before any device is polled.
  if (statusArray == 0) return 0;
  PADStatus status[kPadPorts];
  std::memset(status, 0, sizeof(status));
  // The order matters: remotes are polled before the host reads the pads, and hidden from the
  // result before mappings and bindings add their input to it.
  WiiRemoteInput::Poll();
  const uint32_t result = g_padHost->read(status);
  WiiRemoteInput::HideRemotesFromPad(status, kPadPorts);
  // The trigger mappings ask the gamepad directly, past the blocking done in PADRead, so they have
  // to be skipped while input is blocked.
  if (!InputBindings::InputBlocked()) ApplyTriggerMappings(status);
  InputBindings::Apply(status);
  // Writes the records for all ports, including those with an error, so the guest does not see old
  // data.
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    WriteGuestRecord(statusArray + port * kGuestPadStatusBytes, status[port]);
  }
  return result;
}
