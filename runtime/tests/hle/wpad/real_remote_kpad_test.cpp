// The real-remote KPAD read on SDL virtual joysticks named as Wii controllers (no sensors: the accelerometer
// keeps its resting value), the KPAD and raw WPAD records written from those samples, and the WPAD probe of them.
#include "hle/wpad/real_remote_kpad.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include <SDL2/SDL.h>

#include "hle/pad/input_bindings.h"
#include "hle/pad/wii_remote_kpad.h"
#include "hle/wpad/wpad_replacements.h"
#include "support/guest_memory_fixture.h"
#include "tessera/tests/virtual_gamepad.h"

namespace {
using namespace WiiRemoteInput;
using tessera::testing::VirtualGamepad;

// Plugs SDL virtual joysticks with Wii names in and out and checks what the KPAD read, the raw
// WPAD read and the probe make of them. Time comes from this hand-moved millisecond counter, which
// the fixture installs as the tick source and which only grows from test to test. A test plugs a
// pad, sets buttons and axes, calls VirtualGamepad::Update and then reads guest memory at fixed
// offsets from kData. Button history and the grace period after an unplug outlive a single test,
// so TearDown has to run both down.
uint64_t g_nowMs = 0;
uint64_t FakeNow() { return g_nowMs; }

// Must be larger than the highest joystick button pressed here, which is 19.
constexpr int kRemoteButtons = 26;
constexpr int kJoystickA = 15;

class RealRemoteKpadTest : public GuestMemoryTest {
 protected:
  // The subsystem is started once for the whole suite, before the first virtual joystick is made.
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g_nowMs += 100000;  // past any earlier test's grace period
  }
  // The order matters: the clock moves after the unplug and before the reads, because a read
  // within the grace period would still deliver a sample. A read without one clears the held
  // buttons, so a press in the next test counts as new.
  void TearDown() override {
    InputBindings::SetInputBlocked(false);
    Unplug();
    g_nowMs += 100000;
    KpadSample ignored;
    ReadKpadSample(0, ignored);
    KPAD__Read_HLE(0, kData, 1);  // resting state for the next test
  }
  // SDL keeps the first name it saw for a VID:PID, so each kind has its own product id.
  void Plug(const char* name, uint16_t product) {
    pad_ = std::make_unique<VirtualGamepad>(name, 0x057E, product, kRemoteButtons);
    // The input layer is told about the joystick by hand, here and in Unplug.
    tessera::input::add_controller(pad_->id());
  }
  // Does nothing when no pad is plugged, so TearDown can call it after a test that has already
  // unplugged its own. The id is needed for the removal, hence the pad is destroyed last.
  void Unplug() {
    if (!pad_) return;
    tessera::input::remove_controller(pad_->id());
    pad_.reset();
  }
  // Reinterprets the 32 bits of the guest word as a float; it does not convert the number.
  float Float(uint32_t offset) { return std::bit_cast<float>(Memory::Read32(kData + offset)); }

  // As a member it covers SetUp, the test body and TearDown, all of which move or read the clock.
  ScopedTickSource clock_{&FakeNow};
  std::unique_ptr<VirtualGamepad> pad_;
};

TEST(ClassicStickRawScale, FullDeflectionReachesTheEnds) {
  const struct {
    int16_t value;
    bool invert;
    int16_t raw;
  } cases[] = {{-32768, false, -512}, {32767, false, 511}, {0, false, 0},   {16384, false, 256},
               {32767, true, -512},   {-32768, true, 511}, {-64, false, -1}, {-32, false, -1}};
  for (const auto& c : cases) EXPECT_EQ(ClassicStickRaw(c.value, c.invert), c.raw) << c.value;
}

// A pad whose name contains "Nintendo Wii" is not enough to count as a remote. The read returns 0
// and marks the record with 0xFF in its error byte at 93.
TEST_F(RealRemoteKpadTest, AWiiUProControllerGivesNoSample) {
  Plug("Nintendo Wii U Pro Controller", 0x0330);
  KpadSample sample;
  EXPECT_FALSE(ReadKpadSample(0, sample));
  // Channels run from 0 to 3, so 4 is refused whatever is plugged in.
  EXPECT_FALSE(ReadKpadSample(4, sample));
  EXPECT_EQ(KPAD__Read_HLE(0, kData, 1), 0);
  EXPECT_EQ(Memory::Read8(kData + 93), 0xFF);
}

// Words 0, 4 and 8 hold the buttons that are down, newly pressed and released. Each read compares
// with the read before it, not with the time of the press.
TEST_F(RealRemoteKpadTest, ButtonsAreNewlyPressedOnlyOnTheirFirstRead) {
  Plug("Nintendo Wii Remote", 0x0306);
  pad_->SetButton(kJoystickA, true);
  pad_->SetButton(19, true);  // plus
  VirtualGamepad::Update();
  const struct {
    uint32_t pressed;
  } reads[] = {{0x810}, {0}};
  // Joystick button 15 gives 0x800 and button 19 gives 0x10, together 0x810. The second read finds
  // nothing changed, so the pressed word falls to 0 while the held word stays.
  for (const auto& read : reads) {
    ASSERT_EQ(KPAD__Read_HLE(0, kData, 1), 1);
    EXPECT_EQ(Memory::Read32(kData + 0), 0x810u);
    EXPECT_EQ(Memory::Read32(kData + 4), read.pressed);
    EXPECT_EQ(Memory::Read32(kData + 8), 0u);
  }
  // Offset 16 is the y acceleration, 24 the length of the vector, here 1 for (0, -1, 0), and 28
  // the change since the last sample.
  EXPECT_FLOAT_EQ(Float(16), -1.0f) << "a remote lying flat";
  EXPECT_FLOAT_EQ(Float(24), 1.0f);
  EXPECT_FLOAT_EQ(Float(28), 0.0f);
  // Bytes 92 and 95 name the extension and the data format: 0 and 2 for a bare remote, 1 and 5
  // with a Nunchuk, 2 and 8 with a Classic Controller.
  EXPECT_EQ(Memory::Read8(kData + 92), 0);
  EXPECT_EQ(Memory::Read8(kData + 95), 2);

  pad_->SetButton(kJoystickA, false);
  VirtualGamepad::Update();
  ASSERT_EQ(KPAD__Read_HLE(0, kData, 1), 1);
  EXPECT_EQ(Memory::Read32(kData + 8), 0x800u) << "A released";

  Unplug();
  g_nowMs += 5000;  // past the grace period: no sample
  // Fills all 132 bytes so that the ones a read without a sample leaves alone can be told from
  // those it sets.
  PutBytes(kData, std::vector<uint8_t>(132, 0xAB));
  EXPECT_EQ(KPAD__Read_HLE(0, kData, 1), 0);
  EXPECT_EQ(Memory::Read32(kData + 0), 0u);
  EXPECT_EQ(Memory::Read32(kData + 8), 0u);
  EXPECT_EQ(Memory::Read8(kData + 92), 0);
  EXPECT_EQ(Memory::Read8(kData + 93), 0xFF);
  EXPECT_EQ(Memory::Read8(kData + 94), 0);
  EXPECT_EQ(Memory::Read8(kData + 95), 0xAB) << "nothing else is written";
  EXPECT_EQ(Memory::Read32(kData + 12), 0xABABABABu);

  Plug("Nintendo Wii Remote", 0x0306);
  pad_->SetButton(kJoystickA, true);
  VirtualGamepad::Update();
  ASSERT_EQ(KPAD__Read_HLE(0, kData, 1), 1);
  EXPECT_EQ(Memory::Read32(kData + 4), 0x800u) << "pressed again after a read without a sample";
}

TEST_F(RealRemoteKpadTest, AClassicControllerFillsItsExtensionInBothRecords) {
  Plug("Nintendo Wii Remote Classic Controller", 0x0307);
  pad_->SetButton(9, true);  // L
  pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  pad_->SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // up
  VirtualGamepad::Update();
  KpadSample sample;
  ASSERT_TRUE(ReadKpadSample(0, sample));
  EXPECT_TRUE(sample.hasClassic);
  EXPECT_EQ(sample.classicButtons, kClassicL) << "ZL only while the left trigger is above 0";
  EXPECT_FLOAT_EQ(sample.classicSticks[0], -1.0f);
  // SDL's y axis grows downwards, so the axis value -32768 is up and becomes +1.
  EXPECT_FLOAT_EQ(sample.classicSticks[1], 1.0f);
  EXPECT_EQ(sample.classicRawSticks[0], -512);
  EXPECT_EQ(sample.classicRawSticks[2], 511);

  ASSERT_EQ(KPAD__Read_HLE(0, kData, 1), 1);
  EXPECT_EQ(Memory::Read8(kData + 92), 2);
  EXPECT_EQ(Memory::Read8(kData + 95), 8);
  EXPECT_EQ(Memory::Read32(kData + 96), kClassicL);
  // Reading the sample directly above did not use up the press: the first KPAD read still reports
  // L as new.
  EXPECT_EQ(Memory::Read32(kData + 100), kClassicL);
  EXPECT_FLOAT_EQ(Float(108), -1.0f);
  // The L button alone counts as a fully pulled left trigger, although the trigger axis is at
  // rest: 1.0 here and 255 in byte 52 of the raw record.
  EXPECT_FLOAT_EQ(Float(124), 1.0f);
  EXPECT_FLOAT_EQ(Float(128), 0.0f);

  // Asks for 40 records and gets a return value of 1, yet 16 records of 64 bytes are filled, all
  // from the one current sample.
  ASSERT_EQ(KPAD__GetUnifiedWpadStatus_HLE(0, kData, 40), 1);
  for (uint32_t record = 0; record < 16; ++record) {
    const uint32_t at = kData + 64 * record;
    EXPECT_EQ(Memory::Read16(at + 2), 512u);   // 512 - 100 * 0
    EXPECT_EQ(Memory::Read16(at + 6), 612u);   // 512 - 100 * -1
    EXPECT_EQ(Memory::Read16(at + 8), 1023u);  // pointer objects off screen
    EXPECT_EQ(Memory::Read8(at + 40), 2);
    EXPECT_EQ(Memory::Read16(at + 42), kClassicL);
    EXPECT_EQ(static_cast<int16_t>(Memory::Read16(at + 44)), -512);
    EXPECT_EQ(static_cast<int16_t>(Memory::Read16(at + 48)), 511);
    EXPECT_EQ(Memory::Read8(at + 52), 255);
    EXPECT_EQ(Memory::Read8(at + 54), 8);
  }
  EXPECT_EQ(Memory::Read32(kData + 64 * 16), 0u) << "at most 16 records";

  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  VirtualGamepad::Update();
  ASSERT_TRUE(ReadKpadSample(0, sample));
  EXPECT_EQ(sample.classicButtons, kClassicL | kClassicZL);
}

// The left shoulder button stands for C and the left trigger for Z. Both are reported in the
// remote's own button word, unlike Classic buttons, which have words of their own from offset 96.
TEST_F(RealRemoteKpadTest, ANunchukReportsItsStickAndButtons) {
  Plug("Nintendo Wii Remote Nunchuk", 0x0308);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  VirtualGamepad::Update();
  ASSERT_EQ(KPAD__Read_HLE(0, kData, 1), 1);
  EXPECT_EQ(Memory::Read32(kData), kNunchukC | kNunchukZ);
  EXPECT_EQ(Memory::Read8(kData + 92), 1);
  EXPECT_EQ(Memory::Read8(kData + 95), 5);
  EXPECT_FLOAT_EQ(Float(96), 0.0f);
  EXPECT_FLOAT_EQ(Float(100), 1.0f);
  // The Nunchuk has its own accelerometer fields, at rest as well: y at 108 and the vector's
  // length at 116.
  EXPECT_FLOAT_EQ(Float(108), -1.0f);
  EXPECT_FLOAT_EQ(Float(116), 1.0f);

  ASSERT_EQ(KPAD__GetUnifiedWpadStatus_HLE(0, kData, 1), 1);
  EXPECT_EQ(Memory::Read8(kData + 40), 1);
  // The raw stick bytes fit 128 + 100 * value, so x = 0 gives 128 and y = 1 gives 228.
  EXPECT_EQ(Memory::Read8(kData + 42), 128);
  EXPECT_EQ(Memory::Read8(kData + 43), 228);
  EXPECT_EQ(Memory::Read16(kData + 48), 612u);
  EXPECT_EQ(Memory::Read8(kData + 54), 5);
}

// Blocking removes the buttons but not the sample: both reads still return 1, with A physically
// down and reported as up.
TEST_F(RealRemoteKpadTest, BlockedInputKeepsTheAccelerometerButNoButtons) {
  Plug("Nintendo Wii Remote", 0x0306);
  pad_->SetButton(kJoystickA, true);
  VirtualGamepad::Update();
  InputBindings::SetInputBlocked(true);
  ASSERT_EQ(KPAD__Read_HLE(0, kData, 1), 1);
  EXPECT_EQ(Memory::Read32(kData), 0u);
  EXPECT_FLOAT_EQ(Float(16), -1.0f);
  ASSERT_EQ(KPAD__GetUnifiedWpadStatus_HLE(0, kData, 1), 1);
  EXPECT_EQ(Memory::Read16(kData), 0u);
  EXPECT_EQ(Memory::Read16(kData + 6), 612u);
}

TEST_F(RealRemoteKpadTest, ARemoteInItsGracePeriodRestsAndOutOfRangeCallsWriteNothing) {
  Plug("Nintendo Wii Remote Nunchuk", 0x0308);
  EXPECT_EQ(EffectiveKind(0), Kind::RemoteNunchuk);
  Unplug();
  // One second after the unplug the remote still counts as connected, with its last known
  // extension and a resting accelerometer.
  g_nowMs += 1000;
  KpadSample sample;
  ASSERT_TRUE(ReadKpadSample(0, sample));
  EXPECT_TRUE(sample.hasNunchuk);
  EXPECT_FALSE(sample.hasClassic);
  EXPECT_FLOAT_EQ(sample.acc[1], -1.0f);

  // The four calls below each break one condition, a channel above 3, a null address or a count of
  // 0, and must return 0 before writing.
  PutBytes(kData, std::vector<uint8_t>(8, 0xAB));
  EXPECT_EQ(KPAD__Read_HLE(4, kData, 1), 0);
  EXPECT_EQ(KPAD__Read_HLE(0, 0, 1), 0);
  EXPECT_EQ(KPAD__Read_HLE(0, kData, 0), 0);
  EXPECT_EQ(KPAD__GetUnifiedWpadStatus_HLE(0, kData, 0), 0);
  EXPECT_EQ(Memory::Read32(kData), 0xABABABABu);

  g_nowMs += 5000;
  // Unlike the refused calls above, a valid call without a remote does write a record: no
  // extension, error 0xFF, format 2, and pointer objects of 0 instead of 1023.
  ASSERT_EQ(KPAD__GetUnifiedWpadStatus_HLE(0, kData, 1), 0);
  EXPECT_EQ(Memory::Read8(kData + 40), 0);
  EXPECT_EQ(Memory::Read8(kData + 41), 0xFF);
  EXPECT_EQ(Memory::Read8(kData + 54), 2);
  EXPECT_EQ(Memory::Read16(kData + 8), 0u);
}
TEST_F(RealRemoteKpadTest, TheProbeReportsTheExtensionOfARealRemote) {
  constexpr uint32_t kType = kData + 0x100;
  const struct {
    const char* name;
    uint16_t product;
    int32_t result;
    uint32_t type;
  } cases[] = {
      {"Nintendo Wii Remote", 0x0306, 0, 0},
      {"Nintendo Wii Remote Nunchuk", 0x0308, 0, 1},
      {"Nintendo Wii Remote Classic Controller", 0x0307, 0, 2},
  };
  for (const auto& c : cases) {
    Plug(c.name, c.product);
    // The fill proves that type 0 is really written for a bare remote and not just left over.
    Memory::Write32(kType, 0xAAAAAAAA);
    EXPECT_EQ(WPADProbe_HLE(0, kType), c.result) << c.name;
    EXPECT_EQ(Memory::Read32(kType), c.type) << c.name;
    // The type address is optional; passing 0 does not change the result.
    EXPECT_EQ(WPADProbe_HLE(0, 0), c.result) << c.name;
    Unplug();
    g_nowMs += 100000;  // past the grace period
  }
  Memory::Write32(kType, 0xAAAAAAAA);
  EXPECT_EQ(WPADProbe_HLE(1, kType), -1) << "no controller on channel 1";
  // A failed probe on a valid channel also clears the type, so the caller does not keep an old
  // one.
  EXPECT_EQ(Memory::Read32(kType), 0u);
  EXPECT_EQ(WPADProbe_HLE(4, kType), -6);
}

// The probe polls the real remotes first, so a rescan the driver is off for ends at the probe 100 ms later.
TEST_F(RealRemoteKpadTest, TheProbeRunsThePollOfTheRealRemotes) {
  testing::internal::CaptureStderr();
  ConfigureSdlHints(true);
  const uint32_t rescans = ScanCount();
  // The rescan works in two halves: it sets the driver hint to 0 here, and a poll at least 100 ms
  // later sets it back to 1 and counts one scan.
  RescanNow();
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_WII"), "0");
  g_nowMs += 100;
  // Probing a channel without a remote is enough to run the poll.
  WPADProbe_HLE(1, 0);
  EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_WII"), "1");
  EXPECT_EQ(ScanCount(), rescans + 1);
  Plug("Nintendo Wii Remote", 0x0306);
  WPADProbe_HLE(0, 0);
  EXPECT_EQ(ScanCount(), 0u) << "a remote found ends the count";
  // Hints belong to the whole process, so they are set back for the tests that follow.
  ConfigureSdlHints(false);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("HIDAPI Wii driver re-enabled"), std::string::npos) << out;
}
}  // namespace
