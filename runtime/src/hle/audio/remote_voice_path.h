// The last stage of a voice: its samples through the remote filter, down to 6,000 Hz and into the eight Wii Remote
// buffers (remote0, remoteAux0, remote1, ... remoteAux3).
#pragma once

#include <cstdint>

#include "hle/audio/ax_parameter_block.h"

namespace AxDspHle {
// Record words of the Wii Remote output (its on word, kPBRemoteOn, is with the record's other words).
// Eight 2-bit fields, one per remote buffer: 0 off, 1 constant volume, 2 or 3 ramping volume.
inline constexpr uint32_t kPBRemoteMixControl = 113;
// Volume and step pairs, one per remote buffer in buffer order.
inline constexpr uint32_t kPBRemoteVolumes = 114;
// Last mixed values: the four main buffers, then the four aux buffers.
inline constexpr uint32_t kPBRemoteLastValues = 130;
inline constexpr uint32_t kPBRemoteFraction = 138;
// Four input samples, oldest first.
inline constexpr uint32_t kPBRemoteRing = 139;
// 0 none, 2 biquad, anything else the one-pole low-pass.
inline constexpr uint32_t kPBRemoteFilterType = 143;
// Biquad x1, x2, y1, y2; the one-pole filter's y, a, b.
inline constexpr uint32_t kPBRemoteFilterHistory = 144;
inline constexpr uint32_t kPBRemoteBiquadCoefficients = 148;

inline constexpr uint32_t kRemoteBufferCount = 8;
// Remote samples of a 96-sample stretch; a 32-sample stretch gives 6.
inline constexpr uint32_t kRemoteFrameSamples = 18;

// Does nothing unless the record's remote output word is on. Otherwise filters `samples` in place (only with
// `biquadSwitch`), resamples them to the remote rate and adds them into `remoteBuffers`, the eight remote buffers
// in buffer-set order already advanced to the stretch, each with room for the stretch's remote samples.
// `count` is 32 or 96; `coefficients` is the DSP coefficient table (2048 values) or null for linear interpolation.
void MixIntoRemotes(AXPBWii& record, int16_t* samples, uint32_t count, int32_t* const* remoteBuffers,
                    const uint16_t* coefficients, bool biquadSwitch);
}  // namespace AxDspHle
