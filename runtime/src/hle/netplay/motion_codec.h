// Byte formats of motion batches and MotionPlus solver reports. Pure functions; every failure is an
// std::invalid_argument with the format's message, and nothing is returned partially.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hle/netplay/motion_records.h"

namespace Quenbrisk::Netplay {
inline constexpr size_t kBatchHeaderBytes = 24;
inline constexpr size_t kWireSampleBytes = 181;
inline constexpr size_t kMaxBatchBytes = kBatchHeaderBytes + kWireSampleBytes * kMaxBatchSamples;  // 23,192

// Refuses a batch with a bad channel, mode or sample count, or a duration outside (0, 0.1] (NaN included).
// The reset and pointer-valid flags are written as 0 or 1, never as a byte the decoder refuses.
std::vector<uint8_t> EncodeMotionBatch(const MotionBatch& batch);
// The whole vector must be exactly one encoded batch.
MotionBatch DecodeMotionBatch(const std::vector<uint8_t>& bytes);

// Solver valid flags are written as 0 or 1; the state-present byte says whether the state is non-empty.
std::vector<uint8_t> EncodeMotionPlusReport(const MotionPlusReport& report);
MotionPlusReport DecodeMotionPlusReport(const std::vector<uint8_t>& bytes);
}  // namespace Quenbrisk::Netplay
