// The KD and NCD devices.
#include "hle/net/kd_devices.h"

#include "hle/ios/ios_guest_io.h"
#include "hle/nand/console_identity.h"
#include "hle/net/socket_calls.h"
#include "hle/net/socket_table.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"

namespace NetworkHle {
namespace {
using RuntimeHle::IoVector;
constexpr int32_t kTrySuspendRefused = -42;
constexpr int32_t kTimeUnsupported = -9;

// The result word, when the buffer has 4 mapped bytes.
bool WriteReturn(uint32_t out, uint32_t outLength, int32_t value) {
  return WriteGuestWord(out, outLength, static_cast<uint32_t>(value));
}

// Stricter than a plain range check in that address 0 counts as no buffer.
bool Fits(uint32_t address, uint32_t length, uint32_t need) {
  return address != 0 && length >= need && Memory::CheckedGuestRange(address, need) != nullptr;
}

void ZeroFill(uint32_t address, uint32_t length) {
  // A null or unmapped buffer is skipped silently, so callers cannot tell from here whether
  // anything was cleared.
  if (uint8_t* host = Fits(address, length, length) ? Memory::CheckedGuestRange(address, length) : nullptr) {
    std::fill(host, host + length, 0);
  }
}

void WriteVectorReturn(std::span<const IoVector> out, size_t index, int32_t value) {
  if (index < out.size()) WriteReturn(out[index].address, out[index].length, value);
}

// The vector receiving the result word: out[1] when there are two, else out[0].
size_t ResultVector(std::span<const IoVector> out) { return out.size() >= 2 ? 1 : 0; }
}  // namespace

KdState& Kd() {
  static KdState state;
  return state;
}

std::array<uint8_t, 6> RuntimeMacAddress() { return RuntimeConsoleIdentity::Current().macAddress; }

// The outcome goes into the first output word, while the return value stays 0 even when that word
// holds a refusal.
int32_t HandleKdIoctl(KdState& state, uint32_t command, uint32_t out, uint32_t outLength) {
  int32_t result = 0;
  switch (command) {
    case 2:
      // Phase 2 is the end state, in which this command succeeds. From a fresh state, command 2
      // answers -42 and notes the probe, command 3 moves to phase 1, the next command 2 answers
      // -42 once more and moves to phase 2, and later ones answer 0. Without command 3 in between,
      // the refusals go on.
      if (state.trySuspendPhase == 2) break;
      if (state.trySuspendPhase == 0) {
        state.bootProbeSeen = true;
      } else {
        state.trySuspendPhase = 2;
      }
      result = kTrySuspendRefused;
      break;
    case 3:
      // Has no effect until command 2 has been seen, and none once the phase has left 0.
      if (state.bootProbeSeen && state.trySuspendPhase == 0) state.trySuspendPhase = 1;
      break;
    case 4:
      if (Fits(out, outLength, 12)) {
        Memory::Write32(out + 4, 1);
        Memory::Write32(out + 8, 2);
      }
      break;
    case 6:
      ZeroFill(out, outLength);
      break;
    case 7:
      CleanupAllWiiSockets();
      break;
    case 15:
      if (Fits(out, outLength, 16)) {
        // Clears the buffer before the fields are set, because it would wipe them afterwards. The
        // user id fills bytes 4 to 11 and the last word 12 to 15, hence the 16 bytes required.
        ZeroFill(out, outLength);
        Memory::Write64(out + 4, kRuntimeUserId);
        Memory::Write32(out + 12, 1);
      }
      break;
    default:
      break;
  }
  WriteReturn(out, outLength, result);
  return 0;
}

int32_t HandleKdTimeIoctl(KdState& state, uint32_t command, uint32_t in, uint32_t inLength, uint32_t out,
                          uint32_t outLength, int64_t hostSeconds) {
  WriteReturn(out, outLength, 0);
  switch (command) {
    case 20:
      if (Fits(out, outLength, 12)) Memory::Write64(out + 4, static_cast<uint64_t>(hostSeconds + state.utcDifference));
      return 0;
    case 21:
      // Keeps the distance from the host clock instead of the time itself, so the guest's clock
      // goes on running. Setting 1500 at host second 1000 stores 500, and command 20 at host
      // second 1010 answers 1510. Command 24 subtracts the stored rtc from that: with 200 it gives
      // 1310.
      if (Fits(in, inLength, 8)) state.utcDifference = static_cast<int64_t>(Memory::Read64(in)) - hostSeconds;
      return 0;
    case 22:
      // The result word was already set to 0 above; the refusal shows only in the return value.
      return kTimeUnsupported;
    case 23:
      if (Fits(in, inLength, 4)) state.rtc = Memory::Read32(in);
      return 0;
    case 24:
      if (Fits(out, outLength, 12)) {
        Memory::Write64(out + 4, static_cast<uint64_t>(hostSeconds + state.utcDifference - state.rtc));
      }
      return 0;
    default:
      return 0;
  }
}

// Each group of fields is written only if the buffer reaches its end, so a short buffer gets a
// shorter record rather than an error.
void WriteNcdConfig(uint32_t address, uint32_t length) {
  if (!Fits(address, length, length) || length == 0) return;
  ZeroFill(address, length);
  if (length >= 4) Memory::Write32(address, 1);
  if (length >= 8) {
    Memory::Write8(address + 4, 2);
    Memory::Write8(address + 5, 0x1E);
    Memory::Write8(address + 6, 7);
  }
  if (length >= 24) {
    Memory::Write8(address + 8, 0xA7);
    Memory::Write8(address + 9, 3);
    constexpr char kName[] = "QZR Recompiled";
    // Copies the name without its terminator: 14 characters at bytes 10 to 23, which exactly fill
    // the 24 bytes checked above. A longer name needs a larger limit.
    for (uint32_t i = 0; i < sizeof kName - 1; ++i) Memory::Write8(address + 10 + i, static_cast<uint8_t>(kName[i]));
  }
}

int32_t HandleNcdIoctlv(uint32_t command, std::span<const IoVector> out) {
  switch (command) {
    case 1:
      WriteVectorReturn(out, 0, 0);
      if (!out.empty() && Fits(out[0].address, out[0].length, 8)) Memory::Write32(out[0].address + 4, 1);
      break;
    case 2:
      WriteVectorReturn(out, 0, 0);
      break;
    case 3:
    case 5:
      if (!out.empty()) WriteNcdConfig(out[0].address, out[0].length);
      // The order matters when there is one vector: the result word then lands on the first word
      // of the record just written and replaces its 1 with 0.
      WriteVectorReturn(out, ResultVector(out), 0);
      if (out.size() >= 2 && Fits(out[1].address, out[1].length, 8)) Memory::Write32(out[1].address + 4, 0);
      break;
    case 7:
      if (!out.empty() && Fits(out[0].address, out[0].length, 8)) {
        Memory::Write32(out[0].address, 0);
        Memory::Write32(out[0].address + 4, 3);
      }
      break;
    case 8:
      // Here the data goes to the second vector and the result to the first, the reverse of
      // commands 3 and 5.
      if (out.size() >= 2 && Fits(out[1].address, out[1].length, 6)) {
        const auto mac = RuntimeMacAddress();
        WriteGuestBytes(out[1].address, out[1].length, mac.data(), mac.size());
      }
      WriteVectorReturn(out, 0, 0);
      break;
    default:
      WriteVectorReturn(out, ResultVector(out), 0);
      break;
  }
  return 0;
}
}  // namespace NetworkHle
