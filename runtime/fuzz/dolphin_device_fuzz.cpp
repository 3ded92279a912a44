// Fuzz target: the emulator device's ioctlv over vector tables and buffers in guest memory. Byte 0 is the
// command, bytes 1 and 2 numIn and numOut; the rest is loaded at the fake guest memory's base, where the vector
// table is read. Every byte the device changes must lie in an output vector. Presence requests go to a sink that
// keeps nothing, and the configuration the device reads lives in the temporary user-data folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/runtime_config_file.h"
#include "fake_guest_memory.h"
#include "fuzz_user_data.h"
#include "hle/ios/dolphin_device.h"
#include "hle/ios/ios_guest_io.h"
#include "io_vector_outputs.h"

namespace {
constexpr DolphinPresenceSink kQuietSink{[](std::string_view) {}, [](DiscordPresence::Activity) {}, [] {}};

struct PresenceEnabled {
  PresenceEnabled() {
    FuzzUserData::Folder();
    RuntimeConfigFile::Get().discord_enabled = true;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const PresenceEnabled presence;
  static const ScopedDolphinPresenceSink sink(kQuietSink);
  if (size < 3) return 0;
  const uint32_t numIn = data[1] % 12;
  const uint32_t numOut = data[2] % 4;
  const auto request = FakeGuestMemory::LoadRequest({data + 3, size - 3}, numIn, numOut);
  const int32_t result = HandleDolphinIoctlv(data[0] % 12, numIn, numOut, FakeGuestMemory::kBase);
  if (result != 0 && result != kIosInvalid) __builtin_trap();
  FakeGuestMemory::TrapUnlessChangesLieInOutputs(request);
  return 0;
}
