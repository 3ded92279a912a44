// Field i of the remote mix control drives buffer i with the volume pair at 114 + 2i; the last-value words list
// the main buffers before the aux ones.
#include "hle/audio/remote_voice_path.h"

#include "hle/audio/remote_resampler.h"
#include "hle/audio/voice_buses.h"
#include "hle/audio/voice_filters.h"

namespace AxDspHle {
namespace {
// Takes a voice's samples through an optional in-place filter and the resampler, then adds the
// result to each enabled remote buffer. Filter history, resampler position, volumes and last
// values all live in the record, so each stretch continues from the one before.
constexpr uint16_t kRemoteFilterNone = 0;
constexpr uint16_t kRemoteFilterBiquad = 2;

void FilterForRemotes(AXPBWii& record, int16_t* samples, uint32_t count) {
  switch (record.words[kPBRemoteFilterType]) {
    case kRemoteFilterNone:
      return;
    case kRemoteFilterBiquad:
      RunBiquad(record, kPBRemoteFilterHistory, kPBRemoteBiquadCoefficients, samples, count);
      return;
    default:
      RunOnePole(record, kPBRemoteFilterHistory, samples, count);
      return;
  }
}

uint32_t LastValueWord(uint32_t buffer) {
  // Odd buffers are the aux ones: buffer 4 gives 130 + 0 + 2 = 132, buffer 5 gives 130 + 4 + 2 =
  // 136.
  return kPBRemoteLastValues + (buffer & 1) * (kRemoteBufferCount / 2) + buffer / 2;
}
}  // namespace

void MixIntoRemotes(AXPBWii& record, int16_t* samples, uint32_t count, int32_t* const* remoteBuffers,
                    const uint16_t* coefficients, bool biquadSwitch) {
  if (record.words[kPBRemoteOn] == 0 || count == 0) return;
  if (biquadSwitch) FilterForRemotes(record, samples, count);
  int16_t remoteSamples[kRemoteFrameSamples];
  const uint32_t remoteCount = ResampleToRemoteRate(record, samples, count, coefficients, remoteSamples);
  const uint32_t mixControl = record.words[kPBRemoteMixControl];
  for (uint32_t buffer = 0; buffer < kRemoteBufferCount; ++buffer) {
    const uint32_t field = (mixControl >> (2 * buffer)) & 3;
    // A buffer that is off keeps its volume and last-value words unchanged.
    if (field == 0) continue;
    // Buffer 3, for example, takes its field from bits 6 and 7, its volume from word 120 and its
    // step from 121.
    MixIntoBuffer(record, remoteSamples, remoteCount, kPBRemoteVolumes + 2 * buffer, LastValueWord(buffer),
                  field >= 2, remoteBuffers[buffer]);
  }
}
}  // namespace AxDspHle
