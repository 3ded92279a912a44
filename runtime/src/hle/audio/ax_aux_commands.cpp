// The aux commands: uploads of the aux buses for the game's effect callbacks and the ramped mix of their returns,
// straight through guest RAM inline, or through the staged copies on the mix worker.
#include <algorithm>
#include <cstdio>

#include "hle/audio/ax_command_handlers.h"
#include "hle/audio/ax_commands.h"
#include "hle/audio/ax_volume_ramp.h"
#include "hle/audio/mix_memory.h"

namespace AxDspHle::AxCommands {
namespace {
constexpr uint32_t kBlocksPerBus = 3;

void Upload(AXWii& state, uint32_t guestAddr, const int32_t* samples) {
  if (!state.mixJobDeferred) {
    WriteGuestS32Buffer(guestAddr, samples, kMixSamples);
    return;
  }
  if (guestAddr == 0) return;
  if (state.auxOutputCount == kAuxStagingCapacity) {
    if (state.auxOverflowLog.Allows(1)) {
      std::fputs("[audio] aux-out shadow overflow; dropped an aux upload\n", stderr);
      std::fflush(stderr);
    }
    return;
  }
  AuxBlock& block = state.auxOutput[state.auxOutputCount++];
  block.guestAddr = guestAddr;
  std::copy(samples, samples + kMixSamples, block.samples.begin());
}

// The newest staged upload of the address, else the copy read before the hand-off, else guest RAM.
void FetchReturn(AXWii& state, uint32_t guestAddr, int32_t* samples) {
  if (state.mixJobDeferred) {
    for (uint32_t e = state.auxOutputCount; e-- > 0;) {
      if (state.auxOutput[e].guestAddr == guestAddr) {
        std::copy(state.auxOutput[e].samples.begin(), state.auxOutput[e].samples.end(), samples);
        return;
      }
    }
    for (uint32_t e = 0; e < state.auxInputCount; ++e) {
      if (state.auxInput[e].guestAddr == guestAddr) {
        std::copy(state.auxInput[e].samples.begin(), state.auxInput[e].samples.end(), samples);
        return;
      }
    }
  }
  ReadGuestS32Buffer(guestAddr, samples, kMixSamples);
}

// The bus's left, right and surround buffers to three consecutive blocks; nothing for address 0.
void UploadBus(AXWii& state, uint32_t bus, uint32_t guestAddr) {
  if (guestAddr == 0 || !MixRangeInAddressSpace(guestAddr, kBlocksPerBus * kAuxBlockBytes)) return;
  for (uint32_t c = 0; c < kBlocksPerBus; ++c) {
    Upload(state, guestAddr + c * kAuxBlockBytes, state.buffers.bus[kAuxALeft + kBlocksPerBus * bus + c].data());
  }
}

void MixReturn(AXWii& state, uint32_t guestAddr, MixBuffer destination, const VolumeRamp& ramp) {
  int32_t samples[kMixSamples];
  FetchReturn(state, guestAddr, samples);
  MixWithRamp(state.buffers.bus[destination].data(), samples, ramp);
}

VolumeRamp AdvanceAuxVolume(AXWii& state, uint32_t bus, uint16_t volume) {
  const VolumeRamp ramp = BuildVolumeRamp(state.lastAuxVolume[bus], volume);
  state.lastAuxVolume[bus] = volume;
  return ramp;
}
}  // namespace

void MixAux(AXWii& state, uint32_t bus, const uint16_t* command) {
  const VolumeRamp ramp = AdvanceAuxVolume(state, bus, command[1]);
  UploadBus(state, bus, CommandAddress(command, 1));
  const uint32_t returned = CommandAddress(command, 3);
  if (!MixRangeInAddressSpace(returned, kBlocksPerBus * kAuxBlockBytes)) return;
  constexpr MixBuffer kDestinations[kBlocksPerBus] = {kMainLeft, kMainRight, kMainSurround};
  for (uint32_t c = 0; c < kBlocksPerBus; ++c) MixReturn(state, returned + c * kAuxBlockBytes, kDestinations[c], ramp);
}

void MixAuxWithFourReturns(AXWii& state, uint32_t bus, const uint16_t* command) {
  UploadBus(state, bus, CommandAddress(command, 1));
  Upload(state, CommandAddress(command, 3), state.buffers.bus[bus == 0 ? kAuxCRight : kAuxCSurround].data());
  const VolumeRamp ramp = AdvanceAuxVolume(state, bus, command[1]);
  constexpr MixBuffer kDestinations[4] = {kMainLeft, kMainRight, kMainSurround, kAuxCLeft};
  for (uint32_t r = 0; r < 4; ++r) MixReturn(state, CommandAddress(command, 5 + 2 * r), kDestinations[r], ramp);
}
}  // namespace AxDspHle::AxCommands
