// Fuzz target: the hashing device's ioctlv over vector tables and buffers in guest memory. Bytes 0 and 1 are two
// commands run in turn on one context, bytes 2 and 3 numIn and numOut; the rest is loaded at the fake guest
// memory's base, where the vector table is read. Every byte the device changes must lie in an output vector as the
// table read when the command ran (the first command may write into the table).
#include <cstddef>
#include <cstdint>

#include "fake_guest_memory.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/ios/sha_device.h"
#include "io_vector_outputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t numIn = data[2] % 4;
  const uint32_t numOut = data[3] % 4;
  auto request = FakeGuestMemory::LoadRequest({data + 4, size - 4}, numIn, numOut);
  ShaHandle handle;
  for (const uint8_t command : {data[0], data[1]}) {
    FakeGuestMemory::AddTableOutputs(request, numIn, numOut);
    const int32_t result = HandleShaIoctlv(handle, command % 4, numIn, numOut, FakeGuestMemory::kBase);
    if (result != 0 && result != kIosInvalid) __builtin_trap();
  }
  FakeGuestMemory::TrapUnlessChangesLieInOutputs(request);
  return 0;
}
