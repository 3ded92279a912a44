// The netplay records: motion samples and batches, the agreed inputs of a step, MotionPlus solver reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quenbrisk::Netplay {
inline constexpr size_t kMotionValueCount = 22;
inline constexpr size_t kDurationIndex = 18;  // value 19 of the sample: its duration in seconds
inline constexpr size_t kMaxBatchSamples = 128;
inline constexpr size_t kSolverValueCount = 15;
inline constexpr size_t kSolverStateBytes = 3492;
inline constexpr uint8_t kMaxMotionPlusMode = 5;

struct MotionSample {
  uint32_t word = 0;
  std::array<double, kMotionValueCount> values{};
  uint8_t pointerValid = 0;
  bool operator==(const MotionSample&) const = default;
};

struct MotionBatch {
  uint64_t sequence = 0;
  uint64_t displayFrame = 0;  // the session interval of the lockstep queue
  uint8_t channel = 0;
  uint8_t motionPlusMode = 0;
  uint8_t reset = 0;
  std::vector<MotionSample> samples;
  bool operator==(const MotionBatch&) const = default;
};

struct AgreedInputs {
  uint64_t interval = 0;
  std::array<MotionBatch, 2> batches;  // index = channel
  bool operator==(const AgreedInputs&) const = default;
};

struct SolverSample {
  uint8_t valid = 0;
  std::array<uint32_t, kSolverValueCount> values{};  // raw 32-bit patterns
  bool operator==(const SolverSample&) const = default;
};

struct MotionPlusReport {
  uint64_t sequence = 0;
  uint64_t displayFrame = 0;
  std::array<uint8_t, 2> modes{};
  std::array<std::vector<SolverSample>, 2> samples;
  std::array<std::vector<uint8_t>, 2> solverState;  // per channel: empty or kSolverStateBytes
  bool operator==(const MotionPlusReport&) const = default;
};

// The sample that stands for "no input yet" while the online pipeline starts.
inline MotionSample NeutralMotionSample() {
  MotionSample sample;
  sample.values[0] = 1.0;
  sample.values[4] = 1.0;
  sample.values[8] = 1.0;
  sample.values[16] = -1.0;
  sample.values[kDurationIndex] = 0.005;
  return sample;
}
}  // namespace Quenbrisk::Netplay
