// The emulator device's ten commands.
#include "hle/ios/dolphin_device.h"

#include <array>
#include <cstring>

#include "config/runtime_config_file.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/nand/nand_log.h"
#include "memory/big_endian_bytes.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "presence/discord_presence.h"

namespace {
using RuntimeHle::IoVector;

// Answers the commands sent to /dev/dolphin. Ioctlv passes each request to HandleDolphinIoctlv,
// which checks the vector table and counts, then either lets SingleOutput write a time, speed,
// version or code into guest memory, or hands text and activity data to the current presence sink.
// Results are stored big-endian, and malformed requests get kIosInvalid. The sink is a shared
// pointer that ScopedDolphinPresenceSink can swap for a while.
constexpr uint32_t kEmulatedCpuClock = 729000000;
constexpr uint32_t kSpeedPercent = 100;
constexpr uint32_t kDiscIdAddress = 0x80000000;
constexpr uint32_t kActivityInputs = 10;

// Set during static initialisation, not at the first query. The steady clock keeps elapsed time
// from jumping when the system time is changed.
const std::chrono::steady_clock::time_point g_dolphinElapsedStart = std::chrono::steady_clock::now();

constexpr DolphinPresenceSink kDiscordSink = {&DiscordPresence::SetClient, &DiscordPresence::SetActivity,
                                              &DiscordPresence::Reset};
const DolphinPresenceSink* g_presenceSink = &kDiscordSink;

bool PresenceEnabled() { return RuntimeConfigFile::DiscordPresenceEnabled(true); }

// An output vector is long enough and wholly in guest memory, and never at address 0: MEM1 is mirrored there,
// so a write would land on the disc id.
bool OutputTakes(const IoVector& out, uint32_t byteCount) {
  // The end is summed in 64 bits: 0xFFFFFFFC with length 8 gives 0x100000004 and is refused, where
  // a 32-bit sum would wrap to 4.
  return out.address != 0 && out.length >= byteCount && uint64_t{out.address} + out.length <= 0x100000000ull &&
         Memory::Contains(out.address, out.length);
}

// Relies on the caller having passed the vector through OutputTakes first.
void PutWord(uint32_t address, uint32_t value) { BigEndian::Store(Memory::GetPointer(address, 4), value, 4); }

int32_t SingleOutput(uint32_t command, const IoVector& out) {
  switch (command) {
    case 1: {
      if (!OutputTakes(out, 4)) return kIosInvalid;
      const auto elapsed = std::chrono::steady_clock::now() - g_dolphinElapsedStart;
      // Only the low 32 bits are kept, so the count starts again from 0 after about 49.7 days.
      PutWord(out.address, static_cast<uint32_t>(
                               std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
      return 0;
    }
    case 2:
      if (!OutputTakes(out, sizeof(kDolphinVersion))) return kIosInvalid;
      std::memcpy(Memory::GetPointer(out.address, sizeof(kDolphinVersion)), kDolphinVersion, sizeof(kDolphinVersion));
      return 0;
    case 3:
    case 5:
      if (!OutputTakes(out, 4)) return kIosInvalid;
      PutWord(out.address, command == 3 ? kSpeedPercent : kEmulatedCpuClock);
      return 0;
    case 6: {
      if (!OutputTakes(out, 8)) return kIosInvalid;
      std::array<uint8_t, 8> code = {'S', 'Q', 'V', 'P', '0', '1', 0, 0};
      // Only the first four characters are replaced by the disc id in guest memory; the remaining
      // four bytes stay as set above, and the whole default is used when that address is not
      // mapped.
      if (Memory::Contains(kDiscIdAddress, 4)) std::memcpy(code.data(), Memory::GetPointer(kDiscIdAddress, 4), 4);
      std::memcpy(Memory::GetPointer(out.address, 8), code.data(), code.size());
      return 0;
    }
    default: {  // 10
      if (!OutputTakes(out, 8)) return kIosInvalid;
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      const auto ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
      // The high word goes first, so the two stores together form one big-endian 64-bit value.
      PutWord(out.address, static_cast<uint32_t>(ms >> 32));
      PutWord(out.address + 4, static_cast<uint32_t>(ms));
      return 0;
    }
  }
}

int64_t Timestamp(const IoVector& input) {
  // A short or unmapped input counts as 0 and does not fail the command.
  if (input.length < 8 || !Memory::Contains(input.address, 8)) return 0;
  return static_cast<int64_t>(uint64_t{Memory::Read32(input.address)} << 32 | Memory::Read32(input.address + 4));
}

uint32_t PartyNumber(const IoVector& input) {
  if (input.length < 4 || !Memory::Contains(input.address, 4)) return 0;
  return Memory::Read32(input.address);
}

int32_t SetActivity(uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  if (vectors == 0 || numIn != kActivityInputs || numOut != 0) return kIosInvalid;
  std::array<IoVector, kActivityInputs> inputs;
  for (uint32_t i = 0; i < kActivityInputs; ++i) {
    inputs[i] = ReadIosVector(vectors, i);
    // Every input is checked before the setting is read, so a malformed request fails the same way
    // with presence on or off.
    if (!InputReadable(inputs[i])) return kIosInvalid;
  }
  // An unset option counts as enabled. When it is off the guest still gets success and the
  // activity is dropped.
  if (!RuntimeConfigFile::Get().discord_enabled.value_or(true)) return 0;
  const auto text = [&](uint32_t i) { return ReadGuestCString(inputs[i].address, inputs[i].length); };
  // The input order is fixed: six strings, two 64-bit timestamps, then two 32-bit party numbers.
  DiscordPresence::Activity activity{text(0), text(1), text(2), text(3), text(4), text(5),
                                     Timestamp(inputs[6]), Timestamp(inputs[7]), PartyNumber(inputs[8]),
                                     PartyNumber(inputs[9])};
  g_presenceSink->setActivity(std::move(activity));
  return 0;
}
}  // namespace

// The old sink is saved before the body replaces it. Only the address is kept, so the given sink
// must outlive this object, and nested scopes must end in reverse order.
ScopedDolphinPresenceSink::ScopedDolphinPresenceSink(const DolphinPresenceSink& sink) : previous_(g_presenceSink) {
  g_presenceSink = &sink;
}
ScopedDolphinPresenceSink::~ScopedDolphinPresenceSink() { g_presenceSink = previous_; }

std::chrono::steady_clock::time_point DolphinElapsedStart() { return g_dolphinElapsedStart; }

int32_t HandleDolphinIoctlv(uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  // A null table is let through here because commands 4 and 9 need none; the commands that do read
  // vectors refuse it themselves.
  if (vectors != 0 && !ReadIosVectorTable(vectors, numIn, numOut)) return kIosInvalid;
  switch (command) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 10:
      if (vectors == 0 || numOut != 1) return kIosInvalid;
      // Outputs follow the inputs in the table, so the single output sits at index numIn.
      return SingleOutput(command, ReadIosVector(vectors, numIn));
    case 4:
      // Reports success without reading or writing any vector.
      return 0;
    case 7: {
      if (vectors == 0 || numIn != 1 || numOut != 0) return kIosInvalid;
      const IoVector input = ReadIosVector(vectors, 0);
      if (!InputReadable(input)) return kIosInvalid;
      if (PresenceEnabled()) g_presenceSink->setClient(ReadGuestCString(input.address, input.length));
      return 0;
    }
    case 8:
      return SetActivity(numIn, numOut, vectors);
    case 9:
      if (numIn != 0 || numOut != 0) return kIosInvalid;
      if (RuntimeConfigFile::Get().discord_enabled.value_or(true)) g_presenceSink->reset();
      return 0;
    default:
      LogNandWarning("IOS_Ioctlv", "/dev/dolphin unsupported cmd=%u", command);
      return kIosInvalid;
  }
}

namespace {
int32_t Ioctl(int32_t, uint32_t command, uint32_t, uint32_t, uint32_t, uint32_t) {
  return RefuseScalarIoctl("/dev/dolphin", command);
}

int32_t Ioctlv(int32_t, uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors) {
  return HandleDolphinIoctlv(command, numIn, numOut, vectors);
}
}  // namespace

const IosDevice& DolphinDevice() {
  // A static object, so the returned reference stays valid for the life of the program.
  static constexpr IosDevice device = FixedIosDevice<kIosDolphinFd>("/dev/dolphin", &Ioctl, &Ioctlv);
  return device;
}
