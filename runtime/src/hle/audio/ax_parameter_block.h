// The host copy of an AX voice's parameter block: the union of the three guest layouts as host-order words.
#pragma once

#include <array>
#include <cstdint>

namespace AxDspHle {
inline constexpr uint32_t kPBWordCount = 155;

// Enable and ramp bit pairs per bus, in buffer-set order: bus b has its enable bit at 2b and its ramp bit at 2b + 1.
using AXMixControl = uint32_t;

// Word indices of the host record.
inline constexpr uint32_t kPBNext = 0;
inline constexpr uint32_t kPBSelf = 2;
inline constexpr uint32_t kPBConversionType = 4;
inline constexpr uint32_t kPBPolyphaseTable = 5;
inline constexpr uint32_t kPBMixControl = 6;
inline constexpr uint32_t kPBRunning = 8;
inline constexpr uint32_t kPBStream = 9;
inline constexpr uint32_t kPBUpdateCounts = 53;
inline constexpr uint32_t kPBUpdateAddress = 56;
inline constexpr uint32_t kPBEnvelopeVolume = 58;
inline constexpr uint32_t kPBEnvelopeStep = 59;
inline constexpr uint32_t kPBLooping = 60;
inline constexpr uint32_t kPBFormat = 61;
inline constexpr uint32_t kPBLoopAddress = 62;
inline constexpr uint32_t kPBEndAddress = 64;
inline constexpr uint32_t kPBCurrentAddress = 66;
inline constexpr uint32_t kPBCoefficients = 68;
inline constexpr uint32_t kPBGain = 84;
inline constexpr uint32_t kPBPredictorScale = 85;
inline constexpr uint32_t kPBYn1 = 86;
inline constexpr uint32_t kPBYn2 = 87;
inline constexpr uint32_t kPBResampleRatio = 88;
inline constexpr uint32_t kPBResampleFraction = 90;
// Oldest first.
inline constexpr uint32_t kPBResampleRing = 91;
inline constexpr uint32_t kPBLoopPredictorScale = 95;
inline constexpr uint32_t kPBLoopYn1 = 96;
inline constexpr uint32_t kPBLoopYn2 = 97;
inline constexpr uint32_t kPBLowPassOn = 98;
inline constexpr uint32_t kPBLowPassY = 99;
inline constexpr uint32_t kPBLowPassA = 100;
inline constexpr uint32_t kPBLowPassB = 101;
inline constexpr uint32_t kPBBiquadOn = 102;
// x1, x2, y1, y2, then b0, b1, b2, a1, a2.
inline constexpr uint32_t kPBBiquadHistory = 103;
inline constexpr uint32_t kPBBiquadCoefficients = 107;
inline constexpr uint32_t kPBRemoteOn = 112;

struct AXPBWii {
  std::array<uint16_t, kPBWordCount> words{};

  // A 32-bit field: word `index` holds the high half.
  uint32_t Pair(uint32_t index) const { return (uint32_t{words[index]} << 16) | words[index + 1]; }
  void SetPair(uint32_t index, uint32_t value) {
    words[index] = static_cast<uint16_t>(value >> 16);
    words[index + 1] = static_cast<uint16_t>(value);
  }
};
}  // namespace AxDspHle
