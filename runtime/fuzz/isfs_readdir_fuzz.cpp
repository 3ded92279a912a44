// Fuzz target: READDIR of "/dev/fs" over vector tables and buffers in guest memory. Bytes 0 and 1 are numIn and
// numOut; the rest is loaded at the fake guest memory's base, where the vector table is read. Every byte the
// device changes must lie in an output vector. The NAND root lives in a temporary folder and holds "/list", whose
// names sit on both sides of the longest name READDIR lists.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "fake_guest_memory.h"
#include "fuzz_user_data.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/ios/isfs_device.h"
#include "io_vector_outputs.h"

namespace {
std::filesystem::path MakeListedFolder() {
  const std::filesystem::path folder = FuzzUserData::NandRoot() / "list";
  std::filesystem::create_directories(folder / "sub");
  for (const char* name : {"a", "banner.bin", "twelve_bytes", "thirteen_byte"}) std::ofstream(folder / name);
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path listed = MakeListedFolder();
  if (size < 2) return 0;
  const uint32_t numIn = data[0] % 4;
  const uint32_t numOut = data[1] % 4;
  const auto request = FakeGuestMemory::LoadRequest({data + 2, size - 2}, numIn, numOut);
  const int32_t result =
      IsfsDevice().ioctlv(kIosFsFd, kIsfsReadDirCommand, numIn, numOut, FakeGuestMemory::kBase);
  if (result != 0 && result != kIosInvalid && result != kIosNotFound) __builtin_trap();
  FakeGuestMemory::TrapUnlessChangesLieInOutputs(request);
  return 0;
}
