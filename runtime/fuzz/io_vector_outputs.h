// The check the I/O-vector device targets share: a device writes guest memory only inside its output vectors.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hle/ios/io_vector.h"

namespace FakeGuestMemory {
// A device request laid out in the fake guest memory: the bytes loaded at its base, where the vector table is,
// the table's output vectors (none when it cannot be read) and a copy of the memory before the request runs.
struct LoadedRequest {
  std::vector<RuntimeHle::IoVector> outputs;
  std::vector<uint8_t> before;
};
LoadedRequest LoadRequest(std::span<const uint8_t> bytes, uint32_t numIn, uint32_t numOut);
// Adds the output vectors the table at the base holds now: a request may write into the table, and the next
// request reads the vectors it finds there.
void AddTableOutputs(LoadedRequest& request, uint32_t numIn, uint32_t numOut);
// Traps unless every byte of the fake guest memory that changed since the load lies in an output vector.
void TrapUnlessChangesLieInOutputs(const LoadedRequest& request);
}  // namespace FakeGuestMemory
