// One sample of a real Wii Remote as the game's KPAD library sees it: buttons, accelerometer and extension.
#pragma once

#include <cstdint>

#include "hle/pad/wii_remote_input.h"

namespace WiiRemoteInput {
// Wii Remote button bits.
enum : uint32_t {
  kRemoteLeft = 0x1, kRemoteRight = 0x2, kRemoteDown = 0x4, kRemoteUp = 0x8, kRemotePlus = 0x10,
  kRemoteTwo = 0x100, kRemoteOne = 0x200, kRemoteB = 0x400, kRemoteA = 0x800, kRemoteMinus = 0x1000,
  kNunchukZ = 0x2000, kNunchukC = 0x4000, kRemoteHome = 0x8000,
};
// Classic Controller button bits.
enum : uint32_t {
  kClassicUp = 0x1, kClassicLeft = 0x2, kClassicZR = 0x4, kClassicX = 0x8, kClassicA = 0x10, kClassicY = 0x20,
  kClassicB = 0x40, kClassicZL = 0x80, kClassicR = 0x200, kClassicPlus = 0x400, kClassicHome = 0x800,
  kClassicMinus = 0x1000, kClassicL = 0x2000, kClassicDown = 0x4000, kClassicRight = 0x8000,
};

struct KpadSample {
  uint32_t buttons = 0;
  float acc[3] = {};  // g, KPAD axes
  bool hasNunchuk = false;
  float nunchukStick[2] = {};  // up positive
  float nunchukAcc[3] = {};
  bool hasClassic = false;
  uint32_t classicButtons = 0;
  float classicSticks[4] = {};  // left x, left y, right x, right y; up positive
  int16_t classicRawSticks[4] = {};
  uint8_t classicTriggers[2] = {};  // L, R
};

// True when the port holds a Wii Remote (also within its grace period) and the sample was filled.
bool ReadKpadSample(uint32_t port, KpadSample& sample);
// The sample of a remote within its grace period: its last orientation and its attachment.
void FillGraceSample(uint32_t port, Kind kind, KpadSample& sample);
// A signed SDL axis value on the -512..511 scale.
int16_t ClassicStickRaw(int16_t value, bool invert);
}  // namespace WiiRemoteInput
