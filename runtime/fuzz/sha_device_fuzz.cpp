// Fuzz target: the hashing device's ioctlv over vector tables and buffers in guest memory. Bytes 0 and 1 are two
// commands run in turn on one context, bytes 2 and 3 numIn and numOut; the rest is loaded at the fake guest
// memory's base, where the vector table is read. Every byte the device changes must lie in an output vector.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fake_guest_memory.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/ios/sha_device.h"

namespace {
// Whether guest byte `guestAddr` lies in one of the output vectors of the table.
bool InAnOutput(uint32_t guestAddr, const std::vector<RuntimeHle::IoVector>& outputs) {
  for (const RuntimeHle::IoVector& out : outputs) {
    if (guestAddr >= out.address && uint64_t{guestAddr} < uint64_t{out.address} + out.length) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t* guest = FakeGuestMemory::Reset();
  FakeGuestMemory::Load(FakeGuestMemory::kBase, data + 4, size - 4);
  const uint32_t numIn = data[2] % 4;
  const uint32_t numOut = data[3] % 4;
  std::vector<RuntimeHle::IoVector> outputs;
  if (const auto table = ReadIosVectorTable(FakeGuestMemory::kBase, numIn, numOut)) {
    outputs.assign(table->begin() + numIn, table->end());
  }
  const std::vector<uint8_t> before(guest, guest + FakeGuestMemory::kBytes);
  ShaHandle handle;
  for (const uint8_t command : {data[0], data[1]}) {
    const int32_t result = HandleShaIoctlv(handle, command % 4, numIn, numOut, FakeGuestMemory::kBase);
    if (result != 0 && result != kIosInvalid) __builtin_trap();
  }
  constexpr uint32_t kBlock = 4096;
  for (uint32_t block = 0; block < FakeGuestMemory::kBytes; block += kBlock) {
    if (std::memcmp(guest + block, before.data() + block, kBlock) == 0) continue;
    for (uint32_t i = block; i < block + kBlock; ++i) {
      if (guest[i] != before[i] && !InAnOutput(FakeGuestMemory::kBase + i, outputs)) __builtin_trap();
    }
  }
  return 0;
}
