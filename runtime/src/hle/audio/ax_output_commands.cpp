// The end of an AX frame: the compressor on the main buses and the outputs to guest RAM (surround, stereo and
// the Wii Remote speakers).
#include <iterator>

#include "hle/audio/ax_command_handlers.h"
#include "hle/audio/ax_commands.h"
#include "hle/audio/ax_volume_ramp.h"
#include "hle/audio/mix_memory.h"
#include "hle/audio/voice_filters.h"

namespace AxDspHle::AxCommands {
namespace {
// Turns the mixed 32-bit buses into the samples the guest reads. Compress and Output both rewrite
// the main left and right buses in place, so compression reaches the output only when it runs
// first. The remaining release frames and the last output volume stay in the state and shape the
// next frame. The remote outputs use separate buffers and neither value.
constexpr uint32_t kGainRowBytes = kMixSamples * 2;

// Negating as unsigned keeps INT32_MIN defined: it gives 0x80000000.
uint32_t Magnitude(int32_t sample) {
  const auto bits = static_cast<uint32_t>(sample);
  return sample < 0 ? 0u - bits : bits;
}
}  // namespace

void Compress(AXWii& state, const uint16_t* command) {
  const uint32_t threshold = command[1];
  const uint32_t releaseFrames = command[2];
  const uint32_t table = CommandAddress(command, 2);
  auto& left = state.buffers.bus[kMainLeft];
  auto& right = state.buffers.bus[kMainRight];
  bool triggered = false;
  for (uint32_t j = 0; j < kMixSamples && !triggered; ++j) {
    triggered = Magnitude(left[j]) > threshold || Magnitude(right[j]) > threshold;
  }
  uint64_t row = 0;
  if (triggered) {
    // The row is taken before the count is reloaded, so a trigger with no release pending reads
    // row 0.
    row = state.compressorFramesLeft;
    state.compressorFramesLeft = releaseFrames;
  } else {
    if (state.compressorFramesLeft == 0) return;
    // Release rows lie ten past the count: with 3 frames left this reads row 13, at byte 2496, and
    // leaves 2.
    row = uint64_t{state.compressorFramesLeft} + 10;
    state.compressorFramesLeft -= 1;
  }
  const uint64_t rowOffset = row * kGainRowBytes;
  // The release count has already moved by now; only the scaling is skipped.
  if (!MixRangeInAddressSpace(table, rowOffset + kGainRowBytes)) return;
  uint16_t gains[kMixSamples];
  ReadGuestU16Words(table + static_cast<uint32_t>(rowOffset), gains, kMixSamples);
  for (uint32_t k = 0; k < kMixSamples; ++k) {
    left[k] = ScaleByGain(left[k], gains[k]);
    right[k] = ScaleByGain(right[k], gains[k]);
  }
}

void Output(AXWii& state, bool withAuxC, uint16_t volume, uint32_t surroundAddr, uint32_t stereoAddr) {
  const VolumeRamp ramp = BuildVolumeRamp(state.lastOutputVolume, volume);
  state.lastOutputVolume = volume;
  // Surround leaves as 32-bit samples, with neither volume nor clamp applied.
  WriteGuestS32Buffer(surroundAddr, state.buffers.bus[kMainSurround].data(), kMixSamples);
  // Address 0 names no surround output: the aux C block behind it is not written either.
  if (withAuxC && surroundAddr != 0 && MixRangeInAddressSpace(surroundAddr, 2 * kAuxBlockBytes)) {
    WriteGuestS32Buffer(surroundAddr + kAuxBlockBytes, state.buffers.bus[kAuxCLeft].data(), kMixSamples);
  }
  auto& left = state.buffers.bus[kMainLeft];
  auto& right = state.buffers.bus[kMainRight];
  uint16_t frames[2 * kMixSamples];
  for (uint32_t k = 0; k < kMixSamples; ++k) {
    // A gain of 0x8000 is unity: 40000 stays 40000 after the shift and is then clamped to 32767.
    const int16_t l = Clamp16((int64_t{left[k]} * ramp[k]) >> 15);
    const int16_t r = Clamp16((int64_t{right[k]} * ramp[k]) >> 15);
    left[k] = l;
    right[k] = r;
    // The right sample comes first in each stereo pair.
    frames[2 * k] = static_cast<uint16_t>(r);
    frames[2 * k + 1] = static_cast<uint16_t>(l);
  }
  WriteGuestU16Words(stereoAddr, frames, std::size(frames));
}

void OutputToRemotes(AXWii& state, const uint16_t* command) {
  for (uint32_t r = 0; r < 4; ++r) {
    // Even entries are the remote buffers; the remoteAux ones between them are not sent.
    const auto& remote = state.buffers.remote[2 * r];
    uint16_t samples[kRemoteSamples];
    for (uint32_t k = 0; k < kRemoteSamples; ++k) samples[k] = static_cast<uint16_t>(Clamp16(remote[k]));
    WriteGuestU16Words(CommandAddress(command, 2 * r), samples, kRemoteSamples);
  }
}
}  // namespace AxDspHle::AxCommands
