// KPAD and raw WPAD status records written from a real Wii Remote's sample.
#include "hle/wpad/real_remote_kpad.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "hle/pad/input_bindings.h"
#include "hle/pad/wii_remote_kpad.h"
#include "hle/wpad/status_writers.h"
#include "memory/memory.h"

namespace {
using WiiRemoteInput::KpadSample;

// KPAD status record offsets.
constexpr uint32_t kHold = 0, kTrigger = 4, kRelease = 8, kAcc = 12, kAccValue = 24, kAccSpeed = 28;
// The pointer floats run from 32 to 91, fifteen of four bytes each, and end exactly where the
// device type byte begins.
constexpr uint32_t kPointerFloats = 32, kDeviceType = 92, kError = 93, kPointerValid = 94, kDataFormat = 95;
constexpr uint32_t kExtension = 96;
// Raw WPAD status record offsets.
constexpr uint32_t kRawButtons = 0, kRawAcc = 2, kRawObjects = 8, kRawDeviceType = 40, kRawError = 41;
constexpr uint32_t kRawExtension = 42, kRawDataFormat = 54;
constexpr uint32_t kMaxRawRecords = 16, kRawObjectCount = 4, kRawObjectStride = 8;

constexpr uint8_t kDeviceCore = 0, kDeviceNunchuk = 1, kDeviceClassic = 2;
constexpr uint8_t kFormatCore = 2, kFormatNunchuk = 5, kFormatClassic = 8;
constexpr uint8_t kNoController = 0xFF;  // -1

// What the last successful read of a channel left behind, needed to work out button edges and
// acceleration changes. The default accelerations have length 1 along negative y, so the first
// change after a reset is measured from that vector and not from zero.
struct Channel {
  uint32_t buttons = 0;
  uint32_t classicButtons = 0;
  std::array<float, 3> acc = {0.0f, -1.0f, 0.0f};
  std::array<float, 3> nunchukAcc = {0.0f, -1.0f, 0.0f};
};
// Indexed by the guest's channel number, so the range check in KPAD__Read_HLE must come before any
// access.
std::array<Channel, 4> g_channels;

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Length of the difference vector, not the difference of the lengths: turning from (0, -1, 0) to
// (1, 0, 0) gives about 1.41 although both have length 1.
float ChangeLength(const float now[3], const std::array<float, 3>& before) {
  const float change[3] = {now[0] - before[0], now[1] - before[1], now[2] - before[2]};
  return Length(change);
}

void WriteFloats(uint32_t guestAddr, const float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Memory::WriteFloat32(guestAddr + 4 * i, values[i]);
}

// Held, newly pressed and newly released; previous takes the new value.
void WriteButtonWords(uint32_t guestAddr, uint32_t held, uint32_t& previous) {
  Memory::Write32(guestAddr, held);
  Memory::Write32(guestAddr + 4, held & ~previous);
  Memory::Write32(guestAddr + 8, previous & ~held);
  // Must come last, because both edge words need the old value. With previous 0x3 and held 0x6,
  // the trigger word is 0x4, the release word is 0x1, and 0x6 is kept for the next call.
  previous = held;
}

// Blocked input still counts as a successful read. Buttons, sticks and triggers are neutralised,
// while accelerations and the extension flags stay, so the device type does not change and buttons
// held before the block show up as released.
bool ReadSample(uint32_t channel, KpadSample& sample) {
  if (!WiiRemoteInput::ReadKpadSample(channel, sample)) return false;
  if (InputBindings::InputBlocked()) {
    sample.buttons = 0;
    std::fill(std::begin(sample.nunchukStick), std::end(sample.nunchukStick), 0.0f);
    sample.classicButtons = 0;
    std::fill(std::begin(sample.classicSticks), std::end(sample.classicSticks), 0.0f);
    std::fill(std::begin(sample.classicRawSticks), std::end(sample.classicRawSticks), int16_t{0});
    std::fill(std::begin(sample.classicTriggers), std::end(sample.classicTriggers), uint8_t{0});
  }
  return true;
}

// The layout at addr depends on the attached extension, and Classic is tested before Nunchuk.
// KPAD__Read_HLE picks the device and format bytes in the same order, and the two must agree or
// the guest would read one layout as the other.
void WriteExtension(uint32_t addr, const KpadSample& sample, Channel& previous) {
  if (sample.hasClassic) {
    WriteButtonWords(addr, sample.classicButtons, previous.classicButtons);
    WriteFloats(addr + 12, sample.classicSticks, 4);
    // Scales the trigger byte to the range 0 to 1: 255 gives 1.0 and 51 gives 0.2.
    Memory::WriteFloat32(addr + 28, sample.classicTriggers[0] / 255.0f);
    Memory::WriteFloat32(addr + 32, sample.classicTriggers[1] / 255.0f);
    return;
  }
  // Without a Classic the old buttons are forgotten, so one still held when it comes back counts
  // as newly pressed.
  previous.classicButtons = 0;
  if (sample.hasNunchuk) {
    WriteFloats(addr, sample.nunchukStick, 2);
    WriteFloats(addr + 8, sample.nunchukAcc, 3);
    Memory::WriteFloat32(addr + 20, Length(sample.nunchukAcc));
    Memory::WriteFloat32(addr + 24, ChangeLength(sample.nunchukAcc, previous.nunchukAcc));
    // Stored only after ChangeLength has used the older vector; copying first would make every
    // change zero.
    std::copy(std::begin(sample.nunchukAcc), std::end(sample.nunchukAcc), previous.nunchukAcc.begin());
    return;
  }
  // Nine floats are 36 bytes, the same span the Classic layout fills.
  TorvikWiimote::WriteZeroFloats(addr, 9);
}

// A null sample yields a record that reports no controller. The record is zeroed first, so fields
// not written later, such as the error byte of a good sample, read as zero.
void WriteRawRecord(uint32_t addr, const KpadSample* sample) {
  TorvikWiimote::Zero(addr, TorvikWiimote::kRawStatusBytes);
  if (sample == nullptr) {
    Memory::Write8(addr + kRawDeviceType, kDeviceCore);
    Memory::Write8(addr + kRawError, kNoController);
    Memory::Write8(addr + kRawDataFormat, kFormatCore);
    return;
  }
  using TorvikWiimote::RawAcc;
  // The raw record orders the axes as -x, z, -y. An acceleration of (0, -1, 0) therefore becomes
  // 512, 512, 612.
  const auto writeAcc = [](uint32_t at, const float acc[3]) {
    Memory::Write16(at, RawAcc(-acc[0]));
    Memory::Write16(at + 2, RawAcc(acc[2]));
    Memory::Write16(at + 4, RawAcc(-acc[1]));
  };
  Memory::Write16(addr + kRawButtons, static_cast<uint16_t>(sample->buttons));
  writeAcc(addr + kRawAcc, sample->acc);
  // No pointer is derived from the real remote, so all four objects get 1023 in both coordinates,
  // as WriteRaw does for objects it has no position for.
  for (uint32_t object = 0; object < kRawObjectCount; ++object) {
    Memory::Write16(addr + kRawObjects + kRawObjectStride * object, 1023);
    Memory::Write16(addr + kRawObjects + kRawObjectStride * object + 2, 1023);
  }
  const uint32_t ext = addr + kRawExtension;
  if (sample->hasClassic) {
    Memory::Write8(addr + kRawDeviceType, kDeviceClassic);
    Memory::Write16(ext, static_cast<uint16_t>(sample->classicButtons));
    for (uint32_t i = 0; i < 4; ++i) Memory::Write16(ext + 2 + 2 * i, static_cast<uint16_t>(sample->classicRawSticks[i]));
    Memory::Write8(ext + 10, sample->classicTriggers[0]);
    Memory::Write8(ext + 11, sample->classicTriggers[1]);
    Memory::Write8(addr + kRawDataFormat, kFormatClassic);
  } else if (sample->hasNunchuk) {
    Memory::Write8(addr + kRawDeviceType, kDeviceNunchuk);
    for (uint32_t i = 0; i < 2; ++i) {
      // Centre is 128 and full deflection 100 steps: 1.0 gives 228, -1.0 gives 28. The clamp comes
      // before the cast because converting an out-of-range float to uint8_t is undefined.
      Memory::Write8(ext + i, static_cast<uint8_t>(std::clamp(128.0f + 100.0f * sample->nunchukStick[i], 0.0f, 255.0f)));
    }
    writeAcc(ext + 2, sample->nunchukAcc);
    Memory::Write8(addr + kRawDataFormat, kFormatNunchuk);
  } else {
    Memory::Write8(addr + kRawDeviceType, kDeviceCore);
    Memory::Write8(addr + kRawDataFormat, kFormatCore);
  }
}
}  // namespace

// Invalid arguments return 0 without touching guest memory. Otherwise length is not used as a
// count: one record is written however large it is.
int32_t KPAD__Read_HLE(uint32_t channel, uint32_t statusAddr, uint32_t length) {
  if (channel > 3 || statusAddr == 0 || length == 0) return 0;
  Channel& previous = g_channels[channel];
  KpadSample sample;
  if (!ReadSample(channel, sample)) {
    // Dropping the history means that buttons held when the remote returns are reported as new
    // presses, not compared with a state from before the gap.
    previous = Channel{};
    for (uint32_t word = kHold; word <= kRelease; word += 4) Memory::Write32(statusAddr + word, 0);
    Memory::Write8(statusAddr + kDeviceType, kDeviceCore);
    Memory::Write8(statusAddr + kError, kNoController);
    Memory::Write8(statusAddr + kPointerValid, 0);
    return 0;
  }
  WriteButtonWords(statusAddr + kHold, sample.buttons, previous.buttons);
  WriteFloats(statusAddr + kAcc, sample.acc, 3);
  Memory::WriteFloat32(statusAddr + kAccValue, Length(sample.acc));
  Memory::WriteFloat32(statusAddr + kAccSpeed, ChangeLength(sample.acc, previous.acc));
  std::copy(std::begin(sample.acc), std::end(sample.acc), previous.acc.begin());
  TorvikWiimote::WriteZeroFloats(statusAddr + kPointerFloats, 15);
  const uint8_t device = sample.hasClassic ? kDeviceClassic : sample.hasNunchuk ? kDeviceNunchuk : kDeviceCore;
  const uint8_t format = sample.hasClassic ? kFormatClassic : sample.hasNunchuk ? kFormatNunchuk : kFormatCore;
  Memory::Write8(statusAddr + kDeviceType, device);
  Memory::Write8(statusAddr + kError, 0);
  Memory::Write8(statusAddr + kPointerValid, 0);
  Memory::Write8(statusAddr + kDataFormat, format);
  WriteExtension(statusAddr + kExtension, sample, previous);
  return 1;
}

// Leaves g_channels alone, so raw reads do not disturb the button edges that KPAD__Read_HLE
// reports.
int32_t KPAD__GetUnifiedWpadStatus_HLE(uint32_t channel, uint32_t statusAddr, uint32_t count) {
  if (channel > 3 || statusAddr == 0 || count == 0) return 0;
  KpadSample sample;
  const bool read = ReadSample(channel, sample);
  // Records are written even when the read failed, each then marked as having no controller. A
  // count of 20 writes 16 records, or 1024 bytes.
  for (uint32_t i = 0; i < std::min(count, kMaxRawRecords); ++i) {
    WriteRawRecord(statusAddr + TorvikWiimote::kRawStatusBytes * i, read ? &sample : nullptr);
  }
  return read ? 1 : 0;
}
