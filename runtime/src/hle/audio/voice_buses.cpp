// Bus b has its enable bit at 2b and its ramp bit at 2b + 1, and mixes into buffer b.
#include "hle/audio/voice_buses.h"

#include "hle/audio/ramped_volume_lanes.h"

namespace AxDspHle {
namespace {
struct BusWords {
  uint32_t volume;
  uint32_t lastValue;
};
// Main left, right, surround, then aux A, B and C left, right, surround; the step word follows the volume.
constexpr BusWords kBuses[kVoiceBusCount] = {
    {10, 41}, {12, 45}, {26, 49}, {14, 42}, {16, 46}, {28, 50},
    {18, 43}, {20, 47}, {30, 51}, {22, 44}, {24, 48}, {32, 52},
};
}  // namespace

void MixIntoBuses(AXPBWii& record, const int16_t* samples, uint32_t count, uint32_t mixControl,
                  int32_t* const* buffers) {
  for (uint32_t bus = 0; bus < kVoiceBusCount; ++bus) {
    if (((mixControl >> (2 * bus)) & 1) == 0) continue;
    const bool ramping = ((mixControl >> (2 * bus + 1)) & 1) != 0;
    MixIntoBuffer(record, samples, count, kBuses[bus].volume, kBuses[bus].lastValue, ramping, buffers[bus]);
  }
}

void MixIntoBuffer(AXPBWii& record, const int16_t* samples, uint32_t count, uint32_t volumeWord,
                   uint32_t lastValueWord, bool ramping, int32_t* buffer) {
  uint32_t volume = record.words[volumeWord];
  uint32_t step = ramping ? record.words[volumeWord + 1] : 0;
  const int16_t last = AddAtRampedVolume(samples, count, volume, step, buffer);
  record.words[volumeWord] = static_cast<uint16_t>(volume + count * step);
  record.words[lastValueWord] = static_cast<uint16_t>(last);
}
}  // namespace AxDspHle
