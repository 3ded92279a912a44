// One voice for one stretch of a frame: resampled input, envelope, filters, the buses, then the Wii Remotes.
#include "hle/audio/accelerator.h"
#include "hle/audio/ax_mix_buffers.h"
#include "hle/audio/ax_state.h"
#include "hle/audio/remote_voice_path.h"
#include "hle/audio/voice_buses.h"
#include "hle/audio/voice_filters.h"
#include "hle/audio/voice_resampler.h"

namespace AxDspHle {
void AXWii::ProcessVoice(AXPBWii& record, int32_t* const* buffers, uint32_t count, AXMixControl mixControl,
                         const uint16_t* coefficients, bool biquad) {
  if (record.words[kPBRunning] != 1) return;
  Accelerator accelerator(&record);
  int16_t samples[kMixSamples];
  ResampleVoice(record, accelerator, coefficients, samples, count);
  ApplyEnvelope(record, samples, count);
  ApplyLowPass(record, samples, count);
  if (biquad) ApplyBiquad(record, samples, count);
  MixIntoBuses(record, samples, count, mixControl, buffers);
  // Last, the Wii Remote speakers take the same samples (when the record's remote output is on).
  MixIntoRemotes(record, samples, count, buffers + kBusBufferCount, coefficients, biquad);
}
}  // namespace AxDspHle
