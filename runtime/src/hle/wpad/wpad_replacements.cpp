// WPAD and WUD entries: the state flags, the calibration and information records and the callback rule.
#include "hle/wpad/wpad_replacements.h"

#include <bit>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "hle/wpad/motion_plus.h"
#include "hle/wpad/remote_channels.h"
#include "hle/pad/wii_remote_input.h"
#include "memory/access_violation.h"
#include "memory/memory.h"

namespace {
// Answers the guest's controller calls from a small native state and two sources, the virtual
// remote and the real ones behind WiiRemoteInput. Both init entries set the flag that
// WPADGetStatus_HLE and the data format entries read, while the sync entries share the syncing
// flag and the stored callback. Entries that take a callback run it before they return, with the
// same result they give the caller.
constexpr uint32_t kChannels = 4;
constexpr int32_t kNoController = -1;
constexpr int32_t kNotInitialised = -2;
constexpr int32_t kBadChannel = -6;
// Guest address of a table of four pointers, one 32-bit control block address per channel.
constexpr uint32_t kControlBlocks = 0x807083D0;
constexpr uint32_t kCalibrationWords = 7;

struct WpadState {
  bool subInitialised = false;
  bool initialised = false;
  bool syncing = false;
  uint32_t syncCallback = 0;
};

WpadState& State() {
  static WpadState state;
  return state;
}

// A null or unregistered callback is skipped quietly, so the dispatcher is not asked for a target
// it does not have.
bool Known(uint32_t callback) { return callback != 0 && IsGuestTargetRegistered(callback); }

// The guest takes its first two integer arguments in r3 and r4, so both are overwritten in the
// given context and not put back here. A result of -1 arrives as 0xFFFFFFFF.
void RunCallback(CpuContext* ctx, uint32_t callback, uint32_t channel, int32_t result) {
  ctx->r[3] = channel;
  ctx->r[4] = static_cast<uint32_t>(result);
  InvokeIndirectCpu(callback, ctx);
}

// On the persistent context itself, as the game's own library would.
int32_t AnswerOnPersistent(uint32_t channel, int32_t result, uint32_t callback) {
  if (Known(callback)) RunCallback(GetPersistentCpuContext(), callback, channel, result);
  return result;
}

// Fills a record of 28 bytes: six floats, then an integer rate at offset 24. That is the same
// seven-word size that CopyWords moves.
void WriteCalibration(uint32_t guestAddr, uint32_t degreesPerSecond) {
  const float values[6] = {8192.0f, -4352.0f, 8192.0f, -4352.0f, 8192.0f, 4352.0f};
  // Stores the float's bit pattern: 8192.0f goes out as 0x46000000, where a numeric conversion
  // would write 0x2000.
  for (uint32_t i = 0; i < 6; ++i) Memory::Write32(guestAddr + 4 * i, std::bit_cast<uint32_t>(values[i]));
  Memory::Write32(guestAddr + 24, degreesPerSecond);
}

// The WPAD device type of a real remote: its extension, as the name SDL gives it tells.
uint32_t RealDeviceType(WiiRemoteInput::Kind kind) {
  constexpr uint32_t kRemoteAlone = 0;
  constexpr uint32_t kWithNunchuk = 1;
  constexpr uint32_t kWithClassic = 2;
  if (kind == WiiRemoteInput::Kind::RemoteClassic) return kWithClassic;
  return kind == WiiRemoteInput::Kind::RemoteNunchuk ? kWithNunchuk : kRemoteAlone;
}

void CopyWords(uint32_t from, uint32_t to) {
  for (uint32_t i = 0; i < kCalibrationWords; ++i) Memory::Write32(to + 4 * i, Memory::Read32(from + 4 * i));
}
}  // namespace

namespace TorvikWiimote {
bool IsVirtualRemote(uint32_t channel) { return VirtualRemoteActive(channel); }

// On false, neither `result` nor guest memory has been written, so the caller can go on to the
// real remotes.
bool Probe(uint32_t channel, uint32_t deviceTypeAddr, int32_t& result) {
  if (!VirtualRemoteActive(channel)) return false;
  Announce();
  if (deviceTypeAddr != 0) Memory::Write32(deviceTypeAddr, RequestedMplsMode(channel) != 0 ? 5 : 0);
  result = 0;
  return true;
}
}  // namespace TorvikWiimote

// For the virtual remote either address may be null and the other record is still written; the
// path below needs both.
void WPADGetMplsCalibration_HLE(uint32_t channel, uint32_t fastAddr, uint32_t slowAddr) {
  if (TorvikWiimote::VirtualRemoteActive(channel)) {
    if (fastAddr != 0) WriteCalibration(fastAddr, 1200);
    if (slowAddr != 0) WriteCalibration(slowAddr, 270);
    return;
  }
  // Must come before the table read, since a channel of 4 or more would index past the four
  // pointers.
  if (channel >= kChannels) return;
  const uint32_t block = Memory::Read32(kControlBlocks + 4 * channel);
  if (block == 0 || fastAddr == 0 || slowAddr == 0) return;
  // The two records lie back to back in the control block: 2208 + 28 = 2236.
  CopyWords(block + 2208, fastAddr);
  CopyWords(block + 2236, slowAddr);
}

int32_t WPADControlMpls_HLE(uint32_t channel, uint32_t, uint32_t callback) {
  const int32_t result = TorvikWiimote::VirtualRemoteActive(channel) ? 0 : kNoController;
  if (Known(callback)) {
    // This local owns the context the callback runs on, so it has to live until RunCallback
    // returns.
    GuestInterruptCallbackContext scratch;
    RunCallback(scratch.context(), callback, channel, result);
  }
  return result;
}

int32_t WPADGetMplsStatus_HLE(uint32_t channel) {
  try {
    return TorvikWiimote::VirtualRemoteActive(channel) ? TorvikWiimote::RequestedMplsMode(channel) : 0;
  } catch (const Memory::AccessViolation&) {
    // A guest memory fault during the lookup is answered as mode 0 and does not reach the caller.
    return 0;
  }
}

int32_t WPADIsDpdEnabled_HLE(uint32_t channel) { return TorvikWiimote::VirtualRemoteActive(channel) ? 1 : 0; }

int32_t WPADGetStatus_HLE() { return State().initialised ? 3 : 0; }

int32_t WPADInitSub_HLE() {
  WpadState& state = State();
  // Also counts as a full init, so WPADGetStatus_HLE answers 3 after this call alone. Repeated
  // calls change nothing.
  if (!state.subInitialised) state.subInitialised = state.initialised = true;
  return 0;
}

int32_t WPADInit_HLE() {
  State().initialised = true;
  return 0;
}

int32_t WUDGetStatus_HLE() { return 3; }

int32_t WPADGetDataFormat_HLE(uint32_t channel) {
  // The channel is judged before the init state: channel 7 gives -6 even while nothing is
  // initialised.
  if (channel >= kChannels) return kBadChannel;
  return State().initialised ? 0 : kNotInitialised;
}

int32_t WPADSetDataFormat_HLE(uint32_t channel, uint32_t) {
  if (channel >= kChannels) return kBadChannel;
  return State().initialised ? kNoController : kNotInitialised;
}

int32_t WPADProbe_HLE(uint32_t channel, uint32_t deviceTypeAddr) {
  if (channel >= kChannels) return kBadChannel;
  // Polls before either source is asked, so the answer rests on the latest input state.
  WiiRemoteInput::Poll();
  int32_t result = kNoController;
  // The virtual remote comes first, so it hides a real one on the same channel.
  if (TorvikWiimote::Probe(channel, deviceTypeAddr, result)) return result;
  if (!WiiRemoteInput::IsRemoteChannel(channel)) {
    // The type word is set to 0 even without a controller, so the guest does not read a stale
    // type.
    if (deviceTypeAddr != 0) Memory::Write32(deviceTypeAddr, 0);
    return kNoController;
  }
  if (deviceTypeAddr != 0) Memory::Write32(deviceTypeAddr, RealDeviceType(WiiRemoteInput::EffectiveKind(channel)));
  return 0;
}

void WPADControlMotor_HLE(uint32_t, uint32_t) {}

// The callback has already run when this returns, on failures too. Only a virtual remote gets a
// record; a channel with just a real one answers -1.
int32_t WPADGetInfoAsync_HLE(uint32_t channel, uint32_t infoAddr, uint32_t callback) {
  if (channel >= kChannels) return AnswerOnPersistent(channel, kBadChannel, callback);
  if (!TorvikWiimote::IsVirtualRemote(channel) || infoAddr == 0) {
    return AnswerOnPersistent(channel, kNoController, callback);
  }
  const uint32_t words[5] = {1, 0, 1, 0, 0};
  // The words fill offsets 0 to 19 and the two bytes follow at 20 and 21, so the guest buffer
  // needs 22 bytes.
  for (uint32_t i = 0; i < 5; ++i) Memory::Write32(infoAddr + 4 * i, words[i]);
  Memory::Write8(infoAddr + 20, 4);
  Memory::Write8(infoAddr + 21, 1);
  return AnswerOnPersistent(channel, 0, callback);
}

int32_t WPADControlLed_HLE(uint32_t channel, uint32_t, uint32_t callback) {
  return AnswerOnPersistent(channel, channel >= kChannels ? kBadChannel : kNoController, callback);
}

int32_t WPADStartSimpleSync_HLE() {
  WpadState& state = State();
  // A second start while one is running answers 0 and leaves the flag set until
  // WPADStopSimpleSync_HLE clears it.
  if (state.syncing) return 0;
  state.syncing = true;
  return 1;
}

int32_t WPADStopSimpleSync_HLE() {
  WpadState& state = State();
  state.syncing = false;
  // Queued here and not run in place, unlike the other callbacks. It is queued even when no sync
  // was running.
  if (Known(state.syncCallback)) NandQueueIosCallback(state.syncCallback, 1, 0);
  return 1;
}

uint32_t WPADSetSyncDeviceCallback_HLE(uint32_t callback) {
  WpadState& state = State();
  // The old value goes back to the caller, who can restore it later. The new one is not checked
  // until a stop uses it.
  const uint32_t previous = state.syncCallback;
  state.syncCallback = callback;
  return previous;
}

int32_t WPADGetDpdSensitivity_HLE() { return 3; }
