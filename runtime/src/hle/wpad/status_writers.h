// The game's Wii Remote records written from one motion sample: the 240-byte KPAD status record and the
// 64-byte raw WPAD status record, big-endian in guest memory. Writes may throw Memory::AccessViolation.
#pragma once

#include <cstdint>

#include "hle/wpad/remote_state.h"

namespace TorvikWiimote {
inline constexpr uint32_t kKpadStatusBytes = 240;
inline constexpr uint32_t kRawStatusBytes = 64;

// Reads the current remote's MotionPlus conventions and updates its last valid pointer; previousButtons is
// read, then replaced by the sample's buttons.
void WriteStatus(uint32_t guestAddr, const Sample& sample, const Sample* previous, bool motionPlus,
                 uint32_t& previousButtons);
void WriteRaw(uint32_t guestAddr, const Sample& sample, bool motionPlus);
// 32-bit zero words while the offset is below byteCount.
void Zero(uint32_t guestAddr, uint32_t byteCount);
void WriteVec3(uint32_t guestAddr, Vec v);
void WriteVec2(uint32_t guestAddr, double a, double b);
// clamp(100 × g + 512, 0, 1023), truncated.
uint16_t RawAcc(double g);
// count (at least 1) single-precision zeros.
void WriteZeroFloats(uint32_t guestAddr, uint32_t count);
}  // namespace TorvikWiimote
