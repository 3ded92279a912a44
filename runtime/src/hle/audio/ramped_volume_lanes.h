// The ramped volume over a stretch of samples, eight at a time: the envelope in place and a bus mix into its buffer.
#pragma once

#include <cstdint>

namespace AxDspHle {
// samples[k] := RampedVolume(samples[k], volume, step, k) for k below `count`.
void ScaleByRampedVolume(int16_t* samples, uint32_t count, uint32_t volume, uint32_t step);
// buffer[k] += RampedVolume(samples[k], volume, step, k), wrapping in 32 bits; returns the last value added (0 for
// an empty stretch).
int16_t AddAtRampedVolume(const int16_t* samples, uint32_t count, uint32_t volume, uint32_t step, int32_t* buffer);
}  // namespace AxDspHle
