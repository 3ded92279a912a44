// Fuzz target: the ES device's ioctlv over vector tables and buffers in guest memory. Byte 0 picks one of the
// device's commands, bytes 1 and 2 are numIn and numOut; the rest is loaded at the fake guest memory's base, where
// the vector table is read. Every byte the device changes must lie in an output vector. The identity comes from
// a NAND root in a temporary folder, which holds no keys.bin, so the built-in one signs.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fake_guest_memory.h"
#include "fuzz_user_data.h"
#include "hle/es/es_device.h"
#include "hle/ios/ios_guest_io.h"
#include "io_vector_outputs.h"

namespace {
// GetDeviceId, GetDeviceCertificate, GetTitleId and Sign.
constexpr uint32_t kCommands[] = {7, 30, 32, 48};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzUserData::NandRoot();
  if (size < 3) return 0;
  const uint32_t command = kCommands[data[0] % std::size(kCommands)];
  const uint32_t numIn = data[1] % 4;
  const uint32_t numOut = data[2] % 4;
  const auto request = FakeGuestMemory::LoadRequest({data + 3, size - 3}, numIn, numOut);
  const int32_t result = HandleEsIoctlv(command, numIn, numOut, FakeGuestMemory::kBase);
  if (result != 0 && result != kIosInvalid) __builtin_trap();
  FakeGuestMemory::TrapUnlessChangesLieInOutputs(request);
  return 0;
}
