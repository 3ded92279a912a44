// Single precision throughout; the fused steps are explicit std::fma and this unit is built without contraction,
// so no other product and sum are fused.
#include "hle/audio/axfx_reverb_dsp.h"

#include <bit>
#include <cmath>

#include "memory/big_endian_bytes.h"

namespace AxfxReverb {
namespace {
// Runs a reverb frame sample by sample on big-endian guest data. Each channel feeds an early echo,
// an optional pre-delay, two parallel combs, an all-pass, a low-pass and a second all-pass; the
// early echo joins again at the end. Channels share one position per delay line, so the lines
// advance only after all channels have used it. The low-pass values and line positions live in the
// frame and carry the effect onward.
float LoadFloat(const uint8_t* at) { return std::bit_cast<float>(static_cast<uint32_t>(BigEndian::Load(at, 4))); }
void StoreFloat(uint8_t* at, float value) { BigEndian::Store(at, std::bit_cast<uint32_t>(value), 4); }
uint32_t LoadWord(const uint8_t* at) { return static_cast<uint32_t>(BigEndian::Load(at, 4)); }

uint8_t* Tap(const DelayLine& line, uint32_t channel) { return line.channels[channel] + 4 * uint64_t{line.position}; }

// The slot just written is next read after `length` advances, which makes the line's length its
// delay in samples.
void Advance(DelayLine& line) {
  if (++line.position == line.length) line.position = 0;
}
}  // namespace

// Compares in double because float cannot hold 2147483647 exactly. Larger values saturate, and a
// NaN fails both tests and becomes INT32_MIN.
int32_t ConvertReverbSample(float product) {
  const double wide = product;
  if (wide >= 2147483647.0) return INT32_MAX;
  if (wide > -2147483648.0) return static_cast<int32_t>(wide);
  return INT32_MIN;
}

void RunReverbFrame(ReverbFrame& frame) {
  const float earlyScale = frame.earlyGain * frame.g2;
  const float reverbScale = frame.reverbGain * frame.g2;
  const float lowPassScale = frame.g1 - frame.lowPassCoefficient;
  const float allPass = frame.allPassCoefficient;
  DelayLine& early = frame.line(Line::kEarly);
  DelayLine& preDelay = frame.line(Line::kPreDelay);
  DelayLine& comb0 = frame.line(Line::kComb0);
  DelayLine& comb1 = frame.line(Line::kComb1);
  DelayLine& allPass0 = frame.line(Line::kAllPass0);
  DelayLine& allPass1 = frame.line(Line::kAllPass1);

  for (uint32_t j = 0; j < kFrameSamples; ++j) {
    for (uint32_t c = 0; c < kChannelCount; ++c) {
      uint8_t* const input = frame.input[c] + 4 * j;
      uint32_t sample = LoadWord(input);
      // The bus is added as unsigned words, so an overflowing sum wraps before the conversion to
      // float.
      if (frame.busIn[c] != nullptr) sample += LoadWord(frame.busIn[c] + 4 * j);
      float x = static_cast<float>(static_cast<int32_t>(sample));

      const float e = LoadFloat(Tap(early, c));
      // The old value is read first, then fed back with the undelayed input; the pre-delay affects
      // only the combs and what follows.
      StoreFloat(Tap(early, c), std::fma(frame.earlyCoefficient, e, x));
      if (frame.preDelay) {
        const float delayed = LoadFloat(Tap(preDelay, c));
        StoreFloat(Tap(preDelay, c), x);
        x = delayed;
      }
      const float earlyOut = e * earlyScale;

      const float c0 = LoadFloat(Tap(comb0, c));
      StoreFloat(Tap(comb0, c), std::fma(frame.comb0Coefficient, c0, x));
      const float c1 = LoadFloat(Tap(comb1, c));
      // Only the delayed values are summed, so new input reaches the combs' output one line length
      // later.
      const float combs = c1 + c0;
      StoreFloat(Tap(comb1, c), std::fma(c1, frame.comb1Coefficient, x));

      const float a0 = LoadFloat(Tap(allPass0, c));
      const float q0 = std::fma(a0, allPass, combs);
      StoreFloat(Tap(allPass0, c), q0);
      // The all-pass output is a0 - q0 * allPass, scaled here as the low-pass input.
      const float y = std::fma(-q0, allPass, a0) * lowPassScale;
      const float lowPassed = std::fma(frame.lowPass[c], frame.lowPassCoefficient, y);
      frame.lowPass[c] = lowPassed;

      const float a1 = LoadFloat(Tap(allPass1, c));
      const float q1 = std::fma(a1, allPass, lowPassed);
      StoreFloat(Tap(allPass1, c), q1);
      // This has the opposite sign of the all-pass output, and the negation below restores it: a1
      // = 100, q1 = 40 and a coefficient of 0.5 give t = -80, which adds 80 * reverbScale.
      const float t = std::fma(q1, allPass, -a1);
      const float out = std::fma(-t, reverbScale, earlyOut);

      // Overwrites the input in place, so the dry sample survives only through the delay lines.
      BigEndian::Store(input, static_cast<uint32_t>(ConvertReverbSample(out * frame.outputGain)), 4);
      if (frame.busOut[c] != nullptr) {
        BigEndian::Store(frame.busOut[c] + 4 * j, static_cast<uint32_t>(ConvertReverbSample(out * frame.sendGain)), 4);
      }
    }
    Advance(early);
    if (frame.preDelay) Advance(preDelay);
    Advance(comb0);
    Advance(comb1);
    Advance(allPass0);
    Advance(allPass1);
  }
}
}  // namespace AxfxReverb
