// Motion batches and solver reports with distinct, valid contents for the netplay tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hle/netplay/motion_records.h"

namespace test_support {
// Fills netplay records with values computed from their position, so a test can tell which sample
// or field was swapped, lost or altered. MakeBatch derives its samples from the sequence number
// and sample index, MakeReport from channel, sample and value index. Both are deterministic: equal
// arguments give equal contents.
inline Quenbrisk::Netplay::MotionBatch MakeBatch(uint64_t sequence, uint64_t displayFrame, uint8_t channel,
                                                 size_t sampleCount = 3) {
  Quenbrisk::Netplay::MotionBatch batch;
  batch.sequence = sequence;
  batch.displayFrame = displayFrame;
  batch.channel = channel;
  batch.motionPlusMode = 4;
  for (size_t i = 0; i < sampleCount; ++i) {
    Quenbrisk::Netplay::MotionSample sample;
    // Sequence 2, sample 1 gives 0xA0000201; neighbouring batches share no word while they hold at
    // most 256 samples.
    sample.word = static_cast<uint32_t>(0xA0000000u + sequence * 256 + i);
    for (size_t v = 0; v < sample.values.size(); ++v) sample.values[v] = 0.25 * double(v) - double(i);
    // Replaces the pattern's value, which can be zero or negative: index 2 of sample 1 would be
    // -0.5.
    sample.values[Quenbrisk::Netplay::kDurationIndex] = 0.005;
    sample.pointerValid = i % 2;
    batch.samples.push_back(sample);
  }
  return batch;
}

inline Quenbrisk::Netplay::MotionPlusReport MakeReport(bool withState) {
  Quenbrisk::Netplay::MotionPlusReport report;
  report.sequence = 7;
  report.displayFrame = 9;
  report.modes = {4, 5};
  for (size_t channel = 0; channel < 2; ++channel) {
    // Channel 0 gets two samples and channel 1 three, so mixed-up channels show in the counts.
    for (uint32_t i = 0; i < 2 + channel; ++i) {
      Quenbrisk::Netplay::SolverSample sample;
      sample.valid = i % 2;
      // Channel 1, sample 2, value 3 adds 1000 + 40 + 3, giving 0x3F800413.
      for (uint32_t v = 0; v < sample.values.size(); ++v) sample.values[v] = 0x3F800000u + channel * 1000 + i * 20 + v;
      report.samples[channel].push_back(sample);
    }
  }
  if (withState) report.solverState[1].assign(Quenbrisk::Netplay::kSolverStateBytes, 0x5A);
  return report;
}
}  // namespace test_support
