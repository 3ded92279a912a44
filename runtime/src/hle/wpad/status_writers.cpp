// KPAD and raw WPAD status records of the virtual remote.
#include "hle/wpad/status_writers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "memory/memory.h"

namespace TorvikWiimote {
namespace {
// KPAD status record offsets.
constexpr uint32_t kHold = 0, kTrigger = 4, kRelease = 8, kAcc = 12, kAccValue = 24, kAccSpeed = 28;
constexpr uint32_t kPos = 32, kPosChange = 40, kPosSpeed = 48, kHorizon = 52, kDistanceConstant = 72;
constexpr uint32_t kVertical = 84, kDeviceType = 92, kPointerValidity = 94, kDataFormat = 95, kMotionPlus = 176;
// Raw WPAD status record offsets.
constexpr uint32_t kRawButtons = 0, kRawAcc = 2, kRawObjects = 8, kRawDeviceType = 40, kRawMotionPlusStatus = 54;
constexpr uint32_t kRawMotionPlusCounts = 56, kRawDataFormat = 62;

constexpr uint8_t kDeviceRemote = 0, kDeviceMotionPlus = 5;
constexpr uint8_t kFormatCore = 2, kFormatMotionPlus = 16;

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kSlowRangeDegrees = 508.2352941176471;
// Slow range times slow scale is 8192, the zero offset in MotionPlusCount, so a slow rate just
// fills the 14-bit count on either side of zero.
constexpr double kSlowCountsPerDegree = 16.118518518518517;
constexpr double kFastCountsPerDegree = 3.6266666666666665;

// Clamping before the cast keeps negative or large values from wrapping; the fraction is cut off,
// so 611.9 gives 611.
uint16_t Count(double value, double high) { return static_cast<uint16_t>(std::clamp(value, 0.0, high)); }

// Stands in for the game's own MotionPlus block and has the same size: two vectors and three
// directions make fifteen words. Rates are converted from radians to turns per second, while the
// angle is already in turns. Both are reordered to -x, z, y before the axis signs apply, and the
// directions take their own sign.
void WriteSynthesisedMotionPlus(uint32_t guestAddr, const Sample& sample, const Remote& remote) {
  const auto& s = remote.motionPlusSigns;
  const double d = remote.motionPlusDirectionSign;
  const Vec w = sample.angularVelocity / (2 * std::numbers::pi);
  const Vec a = sample.motionPlusAngle;
  WriteVec3(guestAddr, {-w.x * s[0], w.z * s[1], w.y * s[2]});
  WriteVec3(guestAddr + 12, {-a.x * s[0], a.z * s[1], a.y * s[2]});
  for (int k = 0; k < 3; ++k) WriteVec3(guestAddr + 24 + 12 * k, WiiDir(sample.orientation, k) * d);
}

// Zero rate maps to 8192. A slow 100 degrees per second gives 9804, and a fast 600 gives 10368.
// Rates beyond the range stick at 0 or 16383.
uint16_t MotionPlusCount(double degreesPerSecond, bool slow) {
  const double scale = slow ? kSlowCountsPerDegree : kFastCountsPerDegree;
  return static_cast<uint16_t>(std::clamp<long>(std::lround(degreesPerSecond * scale + 8192), 0, 16383));
}
}  // namespace

void Zero(uint32_t guestAddr, uint32_t byteCount) {
  for (uint32_t offset = 0; offset < byteCount; offset += 4) Memory::Write32(guestAddr + offset, 0);
}

void WriteVec3(uint32_t guestAddr, Vec v) {
  Memory::WriteFloat32(guestAddr, v.x);
  Memory::WriteFloat32(guestAddr + 4, v.y);
  Memory::WriteFloat32(guestAddr + 8, v.z);
}

void WriteVec2(uint32_t guestAddr, double a, double b) {
  Memory::WriteFloat32(guestAddr, a);
  Memory::WriteFloat32(guestAddr + 4, b);
}

// One g is 100 counts around 512, so 1 gives 612 and -1 gives 412; values from 5.11 upward stay at
// 1023.
uint16_t RawAcc(double g) { return Count(100 * g + 512, 1023); }

void WriteZeroFloats(uint32_t guestAddr, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Memory::WriteFloat32(guestAddr + 4 * i, 0.0);
}

void WriteStatus(uint32_t guestAddr, const Sample& sample, const Sample* previous, bool motionPlus,
                 uint32_t& previousButtons) {
  Remote& remote = CurrentRemote();
  // Later branches rely on this: a field they skip, such as the position change of an invalid
  // pointer, reads as zero.
  Zero(guestAddr, kKpadStatusBytes);
  const uint32_t held = sample.buttons;
  Memory::Write32(guestAddr + kHold, held);
  Memory::Write32(guestAddr + kTrigger, held & ~previousButtons);
  Memory::Write32(guestAddr + kRelease, previousButtons & ~held);
  // Replaced only after both edge words are written, since they compare against the old buttons.
  previousButtons = held;

  const Vec acc = sample.acceleration;
  WriteVec3(guestAddr + kAcc, acc);
  Memory::WriteFloat32(guestAddr + kAccValue, Len(acc));
  // Without a previous sample there is nothing to compare with, so the change is reported as zero.
  Memory::WriteFloat32(guestAddr + kAccSpeed, previous != nullptr ? Len(acc - previous->acceleration) : 0.0);

  if (sample.pointerValid) {
    WriteVec2(guestAddr + kPos, sample.pointer[0], sample.pointer[1]);
    double change[2] = {0.0, 0.0};
    // Both samples need a valid pointer. Otherwise, when the pointer returns to the screen, the
    // jump from its old place would be reported as movement.
    if (previous != nullptr && previous->pointerValid) {
      change[0] = sample.pointer[0] - previous->pointer[0];
      change[1] = sample.pointer[1] - previous->pointer[1];
    }
    WriteVec2(guestAddr + kPosChange, change[0], change[1]);
    Memory::WriteFloat32(guestAddr + kPosSpeed, std::sqrt(change[0] * change[0] + change[1] * change[1]));
    remote.lastValidPointer[0] = sample.pointer[0];
    remote.lastValidPointer[1] = sample.pointer[1];
  } else {
    // An invalid pointer keeps its last valid position instead of jumping to the centre; the
    // validity byte below tells the guest that it is stale.
    WriteVec2(guestAddr + kPos, remote.lastValidPointer[0], remote.lastValidPointer[1]);
  }

  // A level remote gives (1, 0).
  WriteVec2(guestAddr + kHorizon, std::cos(sample.roll), -std::sin(sample.roll));
  Memory::WriteFloat32(guestAddr + kDistanceConstant, 1.5);
  WriteVec2(guestAddr + kVertical, -acc.y, acc.z);
  Memory::Write8(guestAddr + kDeviceType, motionPlus ? kDeviceMotionPlus : kDeviceRemote);
  Memory::Write8(guestAddr + kPointerValidity, sample.pointerValid ? 2 : 0);
  Memory::Write8(guestAddr + kDataFormat, motionPlus ? kFormatMotionPlus : kFormatCore);

  if (!motionPlus) return;
  // A valid block is copied word for word; the synthesised one is used only when the sample has
  // none.
  if (sample.motionPlusValid) {
    for (size_t i = 0; i < kMotionPlusWords; ++i) {
      Memory::Write32(guestAddr + kMotionPlus + 4 * static_cast<uint32_t>(i), sample.motionPlusBlock[i]);
    }
  } else {
    WriteSynthesisedMotionPlus(guestAddr + kMotionPlus, sample, remote);
  }
}

void WriteRaw(uint32_t guestAddr, const Sample& sample, bool motionPlus) {
  Zero(guestAddr, kRawStatusBytes);
  const Vec a = sample.acceleration;
  Memory::Write16(guestAddr + kRawButtons, static_cast<uint16_t>(sample.buttons));
  Memory::Write16(guestAddr + kRawAcc, RawAcc(-a.x));
  Memory::Write16(guestAddr + kRawAcc + 2, RawAcc(a.z));
  Memory::Write16(guestAddr + kRawAcc + 4, RawAcc(-a.y));

  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t object = guestAddr + kRawObjects + 8 * i;
    if (i < 2 && sample.pointerValid) {
      const double offset = i == 0 ? -90.0 : 90.0;
      // Two points lie 90 units either side of the pointer's mirrored position and turn with the
      // roll. Pointer (0, 0) without roll gives x 422 and 602 at y 384; pointer x 0.5 moves them
      // to 230 and 410.
      Memory::Write16(object, Count(512 - 384 * sample.pointer[0] + offset * std::cos(sample.roll), 1023));
      Memory::Write16(object + 2, Count(384 - 288 * sample.pointer[1] + offset * std::sin(sample.roll), 767));
      Memory::Write16(object + 4, 4);
      Memory::Write8(object + 6, static_cast<uint8_t>(i));
    } else {
      Memory::Write16(object, 1023);
      Memory::Write16(object + 2, 1023);
    }
  }
  Memory::Write8(guestAddr + kRawDeviceType, motionPlus ? kDeviceMotionPlus : kDeviceRemote);

  if (!motionPlus) {
    Memory::Write8(guestAddr + kRawDataFormat, kFormatCore);
    return;
  }
  const Vec w = sample.angularVelocity;
  // Degrees per second with only x negated; unlike the synthesised KPAD block, y and z keep their
  // places here.
  const double rates[3] = {-w.x * kDegreesPerRadian, w.y * kDegreesPerRadian, w.z * kDegreesPerRadian};
  // Bit 0 is set from the start and each slow axis adds its own bit, so a remote at rest reports
  // 0x0F.
  uint8_t status = 1;
  constexpr uint8_t kSlowBits[3] = {0x4, 0x8, 0x2};  // x, y, z
  for (int axis = 0; axis < 3; ++axis) {
    // Chosen per axis, and the same flag drives both the status bit and the scale. They must
    // agree, because the scales differ by a factor of about 4.4.
    const bool slow = std::fabs(rates[axis]) < kSlowRangeDegrees;
    if (slow) status |= kSlowBits[axis];
    Memory::Write16(guestAddr + kRawMotionPlusCounts + 2 * axis, MotionPlusCount(rates[axis], slow));
  }
  Memory::Write8(guestAddr + kRawMotionPlusStatus, status);
  Memory::Write8(guestAddr + kRawDataFormat, kFormatMotionPlus);
}
}  // namespace TorvikWiimote
