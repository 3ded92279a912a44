// The check the I/O-vector device targets share: a device writes guest memory only inside its output vectors.
#pragma once

#include <cstdint>
#include <vector>

#include "hle/ios/io_vector.h"

namespace FakeGuestMemory {
// The output vectors of the table at `table` in guest memory; empty when it cannot be read.
std::vector<RuntimeHle::IoVector> OutputVectors(uint32_t table, uint32_t numIn, uint32_t numOut);
// Traps unless every byte of the fake guest memory that differs from `before` lies in one of `outputs`.
void TrapUnlessChangesLieIn(const std::vector<uint8_t>& before, const std::vector<RuntimeHle::IoVector>& outputs);
// A copy of the whole fake guest memory.
std::vector<uint8_t> Snapshot();
}  // namespace FakeGuestMemory
