// Output vectors and the comparison of the fake guest memory with a snapshot.
#include "io_vector_outputs.h"

#include <cstring>

#include "fake_guest_memory.h"
#include "hle/ios/ios_guest_io.h"
#include "memory/memory_regions.h"

namespace FakeGuestMemory {
namespace {
// Copies guest memory before a request runs and compares it with the live memory afterwards; a
// difference passes only inside a recorded output vector. LoadRequest must therefore come before
// the device call.
bool InAnOutput(uint32_t guestAddr, const std::vector<RuntimeHle::IoVector>& outputs) {
  for (const RuntimeHle::IoVector& out : outputs) {
    // The sum is taken in 64 bits: address 0xFFFFFFF0 with length 0x20 ends at 0x100000010 instead
    // of wrapping to 0x10.
    if (guestAddr >= out.address && uint64_t{guestAddr} < uint64_t{out.address} + out.length) return true;
  }
  return false;
}
}  // namespace

LoadedRequest LoadRequest(std::span<const uint8_t> bytes, uint32_t numIn, uint32_t numOut) {
  const uint8_t* guest = Reset();
  Load(kBase, bytes.data(), bytes.size());
  LoadedRequest request;
  AddTableOutputs(request, numIn, numOut);
  request.before.assign(guest, guest + kBytes);
  return request;
}

void AddTableOutputs(LoadedRequest& request, uint32_t numIn, uint32_t numOut) {
  if (const auto vectors = ReadIosVectorTable(kBase, numIn, numOut)) {
    // Inputs come first in the table: with numIn 1 and numOut 2, entries 1 and 2 are appended.
    request.outputs.insert(request.outputs.end(), vectors->begin() + numIn, vectors->end());
  }
}

void TrapUnlessChangesLieInOutputs(const LoadedRequest& request) {
  constexpr uint32_t kBlock = 4096;
  const uint8_t* guest = Memory::GetPointer(kBase, kBytes);
  for (uint32_t block = 0; block < kBytes; block += kBlock) {
    // Equal blocks are skipped whole, so the vector search runs only for bytes that differ.
    if (std::memcmp(guest + block, request.before.data() + block, kBlock) == 0) continue;
    for (uint32_t i = block; i < block + kBlock; ++i) {
      if (guest[i] != request.before[i] && !InAnOutput(kBase + i, request.outputs)) __builtin_trap();
    }
  }
}
}  // namespace FakeGuestMemory
