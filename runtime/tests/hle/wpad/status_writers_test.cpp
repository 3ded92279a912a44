// The KPAD and raw WPAD records written from known samples.
#include "hle/wpad/status_writers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "hle/wpad/wiimote_fixture.h"

namespace {
using TorvikWiimote::Sample;

// Feeds hand-made samples to the two record writers and reads the result back from guest memory by
// byte offset. WriteRaw produces the integer record from one sample, while WriteStatus produces
// the float record by comparing the sample with the one before it and with the caller's button
// word, which it updates. The last valid pointer and the MotionPlus conventions live in g_local,
// which the fixture resets before each test. Tests start from LevelSample and change just the
// fields they are about.
constexpr uint32_t kRecord = 0x80100000;
// Samples hold angular velocity in radians per second, while the raw ranges are easier to state in
// degrees.
constexpr double kRadiansPerDegree = std::numbers::pi / 180;

float FloatAt(uint32_t guestAddr) { return std::bit_cast<float>(Memory::Read32(guestAddr)); }

// A remote lying flat and at rest reads -1 g on y, not 0.
Sample LevelSample() {
  Sample sample;
  sample.acceleration = {0.0, -1.0, 0.0};
  sample.pointerValid = true;
  return sample;
}

class StatusWritersTest : public WiimoteTest {};

TEST_F(StatusWritersTest, RawRecordOfALevelRemoteAimedAtTheCentre) {
  TorvikWiimote::WriteRaw(kRecord, LevelSample(), false);
  EXPECT_EQ(Memory::Read16(kRecord + 2), 512);
  EXPECT_EQ(Memory::Read16(kRecord + 4), 512);
  // The y axis is stored third and counts downwards: 512 - 100 * -1 = 612.
  EXPECT_EQ(Memory::Read16(kRecord + 6), 612);
  // The sensor-bar dots 180 units apart, then two empty objects.
  const uint16_t expected[4][3] = {{422, 384, 4}, {602, 384, 4}, {1023, 1023, 0}, {1023, 1023, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    // Each object takes 8 bytes: x, y, size and an index. The dots lie at 512 - 90 and 512 + 90,
    // and 1023 marks an empty object.
    const uint32_t object = kRecord + 8 + 8 * i;
    EXPECT_EQ(Memory::Read16(object), expected[i][0]) << i;
    EXPECT_EQ(Memory::Read16(object + 2), expected[i][1]) << i;
    EXPECT_EQ(Memory::Read16(object + 4), expected[i][2]) << i;
    EXPECT_EQ(Memory::Read8(object + 6), i < 2 ? i : 0) << i;
  }
  EXPECT_EQ(Memory::Read8(kRecord + 40), 0);
  EXPECT_EQ(Memory::Read8(kRecord + 62), 2);
  // Bytes 54 to 61 belong to the MotionPlus counts and flags and stay 0 without it.
  for (uint32_t offset = 54; offset < 62; ++offset) EXPECT_EQ(Memory::Read8(kRecord + offset), 0) << offset;
}

TEST_F(StatusWritersTest, RawMotionPlusCountsPickTheSlowOrFastRange) {
  Sample sample = LevelSample();
  // 600 deg/s on x (fast), 100 deg/s on y (slow), none on z (slow).
  sample.angularVelocity = {-600 * kRadiansPerDegree, 100 * kRadiansPerDegree, 0.0};
  TorvikWiimote::WriteRaw(kRecord, sample, true);
  // The x axis is negated, so -600 counts upwards from the rest value 8192; y keeps its sign.
  EXPECT_EQ(Memory::Read16(kRecord + 56), 10368);  // lround(600 * 3.62667 + 8192)
  EXPECT_EQ(Memory::Read16(kRecord + 58), 9804);   // lround(100 * 16.11852 + 8192)
  EXPECT_EQ(Memory::Read16(kRecord + 60), 8192);
  EXPECT_EQ(Memory::Read8(kRecord + 54), 0x1 | 0x8 | 0x2);  // x fast: bit 2 clear
  EXPECT_EQ(Memory::Read8(kRecord + 40), 5);
  EXPECT_EQ(Memory::Read8(kRecord + 62), 16);
}

// RawAcc gives 512 + 100 * value, cut to a whole number and held within 0 to 1023: 1.239 gives
// 635.9 and so 635, while 6.0 would give 1112 and stops at 1023.
TEST_F(StatusWritersTest, RawCountsClampAtTheirRanges) {
  EXPECT_EQ(TorvikWiimote::RawAcc(0.0), 512);
  EXPECT_EQ(TorvikWiimote::RawAcc(1.239), 635);  // truncated
  EXPECT_EQ(TorvikWiimote::RawAcc(6.0), 1023);
  EXPECT_EQ(TorvikWiimote::RawAcc(-6.0), 0);
  Sample sample = LevelSample();
  sample.angularVelocity = {-5000 * kRadiansPerDegree, 5000 * kRadiansPerDegree, 0.0};
  TorvikWiimote::WriteRaw(kRecord, sample, true);
  // 5000 degrees per second is too much even for the fast range, 5000 * 3.62667 + 8192 being about
  // 26325, so the count stops at the 14-bit maximum.
  EXPECT_EQ(Memory::Read16(kRecord + 56), 16383);
  EXPECT_EQ(Memory::Read16(kRecord + 58), 16383);
}

TEST_F(StatusWritersTest, KpadRecordButtonsAccelerationAndConstants) {
  Sample sample = LevelSample();
  sample.buttons = TorvikWiimote::Button::kA | TorvikWiimote::Button::kB;
  // A stays down, Left is let go and B is new, so one call covers held, pressed and released:
  // 0x0C00, 0x0400 and 0x0001.
  uint32_t previousButtons = TorvikWiimote::Button::kA | TorvikWiimote::Button::kLeft;
  Sample previous = LevelSample();
  previous.acceleration = {0.0, -1.0, 0.5};
  TorvikWiimote::WriteStatus(kRecord, sample, &previous, false, previousButtons);
  EXPECT_EQ(Memory::Read32(kRecord), 0x0C00u);
  EXPECT_EQ(Memory::Read32(kRecord + 4), 0x0400u);
  EXPECT_EQ(Memory::Read32(kRecord + 8), 0x0001u);
  // The caller's word now holds the current buttons, ready to be passed to the next call.
  EXPECT_EQ(previousButtons, 0x0C00u);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 16), -1.0f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 24), 1.0f);
  // The length of the difference between (0, -1, 0) and (0, -1, 0.5).
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 28), 0.5f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 52), 1.0f);  // horizon of roll 0
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 56), 0.0f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 72), 1.5f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 84), 1.0f);  // vertical pair (-a.y, a.z)
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 88), 0.0f);
  EXPECT_EQ(Memory::Read8(kRecord + 92), 0);
  EXPECT_EQ(Memory::Read8(kRecord + 93), 0);
  EXPECT_EQ(Memory::Read8(kRecord + 94), 2);
  EXPECT_EQ(Memory::Read8(kRecord + 95), 2);
  for (uint32_t offset = 96; offset < 240; offset += 4) EXPECT_EQ(Memory::Read32(kRecord + offset), 0u) << offset;
}

TEST_F(StatusWritersTest, AnInvalidPointerRepeatsTheLastValidOneAndAValidOneAfterItHasNoChange) {
  uint32_t buttons = 0;
  Sample first = LevelSample();
  first.pointer[0] = 0.25;
  first.pointer[1] = -0.5;
  TorvikWiimote::WriteStatus(kRecord, first, nullptr, false, buttons);
  Sample lost = LevelSample();
  lost.pointerValid = false;
  // The lost sample's own pointer is ignored: the record repeats 0.25 and -0.5, reports no
  // movement and has 0 in the validity byte at 94, where a valid pointer gives 2.
  TorvikWiimote::WriteStatus(kRecord, lost, &first, false, buttons);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 32), 0.25f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 36), -0.5f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 40), 0.0f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 48), 0.0f);
  EXPECT_EQ(Memory::Read8(kRecord + 94), 0);

  Sample found = LevelSample();
  found.pointer[0] = -0.75;
  // The previous sample has no valid pointer, so the jump from 0.25 to -0.75 is not reported as
  // movement. A game would otherwise see a sudden swipe when the pointer comes back.
  TorvikWiimote::WriteStatus(kRecord, found, &lost, false, buttons);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 32), -0.75f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 40), 0.0f);
  EXPECT_EQ(Local().lastValidPointer[0], -0.75);

  Sample moved = found;
  moved.pointer[0] = -0.45;
  moved.pointer[1] = 0.4;
  // Both samples are valid now, so the change is -0.45 + 0.75 = 0.3 and 0.4 - 0 = 0.4, with length
  // 0.5.
  TorvikWiimote::WriteStatus(kRecord, moved, &found, false, buttons);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 40), 0.3f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 44), 0.4f);
  EXPECT_FLOAT_EQ(FloatAt(kRecord + 48), 0.5f);
}

TEST_F(StatusWritersTest, MotionPlusBlockIsTheRoutinesWordsOrSynthesisedWithTheConventions) {
  uint32_t buttons = 0;
  Sample sample = LevelSample();
  sample.motionPlusValid = true;
  // Each word gets its own value, so a swapped or shifted word would show.
  for (uint32_t i = 0; i < 15; ++i) sample.motionPlusBlock[i] = 0x11110000 + i;
  TorvikWiimote::WriteStatus(kRecord, sample, nullptr, true, buttons);
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(Memory::Read32(kRecord + 176 + 4 * i), 0x11110000 + i) << i;
  EXPECT_EQ(Memory::Read8(kRecord + 92), 5);
  EXPECT_EQ(Memory::Read8(kRecord + 95), 16);

  Local().motionPlusSigns = {-1.0, 1.0, 1.0};
  Local().motionPlusDirectionSign = -1.0;
  // Without a valid block the writer builds the 15 words itself from the velocity, the angle and
  // the conventions in g_local.
  sample.motionPlusValid = false;
  sample.angularVelocity = {2 * std::numbers::pi, 0.0, 4 * std::numbers::pi};
  sample.motionPlusAngle = {0.25, 0.5, 0.0};
  TorvikWiimote::WriteStatus(kRecord, sample, nullptr, true, buttons);
  // Velocity is in turns per second, so 2 pi gives 1 and 4 pi gives 2. Both triples are stored as
  // x, z, y, which puts the angle 0.5 of y last. The other nine words are an identity matrix
  // multiplied by the direction sign -1.
  const float expected[15] = {1, 2, 0, 0.25f, 0, 0.5f, -1, 0, 0, 0, -1, 0, 0, 0, -1};
  for (uint32_t i = 0; i < 15; ++i) EXPECT_FLOAT_EQ(FloatAt(kRecord + 176 + 4 * i), expected[i]) << i;
}

TEST_F(StatusWritersTest, ZeroFloatsWritesExactlyTheCount) {
  // Fills one word more than the call clears, so that writing too far would be noticed.
  for (uint32_t i = 0; i < 10; ++i) Memory::Write32(kRecord + 4 * i, 0xFFFFFFFF);
  TorvikWiimote::WriteZeroFloats(kRecord, 9);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(Memory::Read32(kRecord + 4 * i), 0u) << i;
  EXPECT_EQ(Memory::Read32(kRecord + 36), 0xFFFFFFFFu);
}
}  // namespace
