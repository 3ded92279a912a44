// One frame of the AXFX standard reverb: its guest effect record checked and resolved to host pointers, and the
// state the frame carries back into the record.
#pragma once

#include <cstdint>

namespace AxfxReverb {
inline constexpr uint32_t kChannelCount = 3;  // left, right, surround
inline constexpr uint32_t kFrameSamples = 96;
inline constexpr uint32_t kStateBytes = 232;
// The game's two single-precision constants the effect reads at every call.
inline constexpr uint32_t kConstantG1 = 0x806F7038;
inline constexpr uint32_t kConstantG2 = 0x806F703C;

enum class Line : uint32_t { kEarly, kPreDelay, kComb0, kComb1, kAllPass0, kAllPass1, kCount };

// A delay line's three f32 channel buffers (big-endian, `length` samples each) and its position.
struct DelayLine {
  uint8_t* channels[kChannelCount];
  uint32_t position;
  uint32_t length;
};

// Host views of the frame's guest buffers (96 big-endian s32 each) and the record's values.
struct ReverbFrame {
  uint8_t* input[kChannelCount];
  uint8_t* busIn[kChannelCount];   // all null without bus-in
  uint8_t* busOut[kChannelCount];  // all null without bus-out
  DelayLine lines[static_cast<uint32_t>(Line::kCount)];
  bool preDelay;  // false: the pre-delay line is neither resolved nor touched
  float earlyCoefficient;
  float comb0Coefficient;
  float comb1Coefficient;
  float allPassCoefficient;
  float lowPass[kChannelCount];
  float lowPassCoefficient;
  float earlyGain;
  float reverbGain;
  float outputGain;
  float sendGain;
  float g1;
  float g2;

  DelayLine& line(Line which) { return lines[static_cast<uint32_t>(which)]; }
};

enum class FrameCheck {
  kReady,      // `frame` is filled; nothing has been written
  kBusy,       // the busy word was set and has had its bit 1 cleared; nothing else is done this frame
  kUnhandled,  // the translated effect must run the frame; nothing has been written
};

// Checks the call's buffer list `buffers` and effect record `state` and resolves every buffer the frame touches.
// Throws Memory::AccessViolation when a word of the list, the record or the constants cannot be read.
FrameCheck PrepareReverbFrame(uint32_t buffers, uint32_t state, ReverbFrame& frame);
// Writes the positions and low-pass states back into the record; may throw Memory::AccessViolation.
void StoreReverbFrame(uint32_t state, const ReverbFrame& frame);
}  // namespace AxfxReverb
