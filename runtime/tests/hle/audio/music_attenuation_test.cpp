// The category volumes, the sound-player volume write, and the media-session monitor: without a session bus,
// and against a fake MPRIS player on a private bus (the ctest entry "media_sessions_on_private_bus" runs the
// MediaSessionsOnBus suite under dbus-run-session).
#include "hle/audio/music_attenuation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>

#include "platform/media_sessions.h"
#include "support/fake_mpris_player.h"
#include "support/fresh_process.h"
#include "support/guest_memory_fixture.h"
#include "support/substring_count.h"
#include "support/temp_folder.h"

namespace {
constexpr uint32_t kPlayers = 0x80510000;
// Distance between neighbouring players in the array; player 2 starts at kPlayers + 184.
constexpr uint32_t kPlayerBytes = 92;

// Only the presence of the variable counts, so an empty value also selects the private-bus run.
bool OnPrivateBus() { return std::getenv("BRACKENHOLD_PRIVATE_BUS") != nullptr; }

// Waits for `condition` for up to ten seconds.
bool Eventually(const std::function<bool()>& condition) {
  // The steady clock keeps the limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the deadline, so one that already holds returns at once without
  // sleeping.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SoundPlayerVolume : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Builds the pointer chain that leads to the player array: the word at 0x809C2898 points to an
    // object, its word at 0x5BC to a second one, and that one's word at 0x34 to kPlayers. A break
    // in the chain means that no player is recognised.
    Memory::Write32(0x809C2898, 0x80500000);
    Memory::Write32(0x80500000 + 0x5BC, 0x80501000);
    Memory::Write32(0x80501000 + 0x34, kPlayers);
    // The volumes belong to the process, not to the fixture, so factors left by an earlier test
    // are put back to 1 here.
    MusicAttenuation::SetMusicVolume(1.0f);
    MusicAttenuation::SetSoundEffectsVolume(1.0f);
    MusicAttenuation::SetUiVolume(1.0f);
    MusicAttenuation::SetVoicesVolume(1.0f);
  }
  // The volume is a big-endian float 0x2C bytes into the player.
  float Written(uint32_t player) { return MemoryInline::ReadFloat32(player + 0x2C); }
};

TEST(MusicAttenuationVolumes, AreClampedToTheUnitRange) {
  struct Case {
    float in;
    float out;
  };
  // NaN has to become 0. Comparisons with NaN are false, so a plain clamp would let it through and
  // it would spread into the volumes computed from it.
  for (const Case& c : {Case{1.5f, 1.0f}, Case{-1.0f, 0.0f}, Case{0.25f, 0.25f},
                        Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    MusicAttenuation::SetMusicVolume(c.in);
    MusicAttenuation::SetSoundEffectsVolume(c.in);
    MusicAttenuation::SetUiVolume(c.in);
    MusicAttenuation::SetVoicesVolume(c.in);
    EXPECT_EQ(MusicAttenuation::MusicVolume(), c.out) << c.in;
    EXPECT_EQ(MusicAttenuation::SoundEffectsVolume(), c.out);
    EXPECT_EQ(MusicAttenuation::UiVolume(), c.out);
    EXPECT_EQ(MusicAttenuation::VoicesVolume(), c.out);
  }
  MusicAttenuation::SetMusicVolume(1.0f);
}

TEST_F(SoundPlayerVolume, EachPlayerOfTheArrayTakesItsCategoryFactor) {
  MusicAttenuation::SetMusicVolume(0.5f);
  MusicAttenuation::SetSoundEffectsVolume(0.4f);
  MusicAttenuation::SetUiVolume(0.25f);
  MusicAttenuation::SetVoicesVolume(0.75f);
  struct Case {
    uint32_t index;
    float written;
  };
  // With a requested volume of 0.5, player 0 takes the music factor (0.5 * 0.5 = 0.25), players 1
  // and 7 the UI factor (0.125), 2 and 6 the sound-effects factor (0.2), and 8 and 10 the voices
  // factor (0.375). Multiplying by 0.5 is exact in binary floating point, which is why plain
  // equality works.
  for (const Case& c : {Case{0, 0.25f}, Case{1, 0.125f}, Case{2, 0.2f}, Case{6, 0.2f}, Case{7, 0.125f},
                        Case{8, 0.375f}, Case{10, 0.375f}}) {
    MusicAttenuation::SetSoundPlayerVolume(kPlayers + c.index * kPlayerBytes, 0.5f);
    EXPECT_EQ(Written(kPlayers + c.index * kPlayerBytes), c.written) << c.index;
  }
}

TEST_F(SoundPlayerVolume, OtherAddressesAndAMissingArrayGetTheClampedVolumeUnscaled) {
  MusicAttenuation::SetSoundEffectsVolume(0.4f);
  // 185 is 2 * 92 + 1, one byte into player 2. Only the exact start of a player counts; rounding
  // down to index 2 would write 0.5 * 0.4 = 0.2.
  MusicAttenuation::SetSoundPlayerVolume(kPlayers + 185, 0.5f);
  EXPECT_EQ(Written(kPlayers + 185), 0.5f);
  // Index 11 is one past the last player. The request is still clamped, from 3.0 to 1.0, although
  // no category applies.
  MusicAttenuation::SetSoundPlayerVolume(kPlayers + 11 * kPlayerBytes, 3.0f);
  EXPECT_EQ(Written(kPlayers + 11 * kPlayerBytes), 1.0f);
  // One stride below the array, where the unsigned distance from its start would wrap to a huge
  // value.
  MusicAttenuation::SetSoundPlayerVolume(kPlayers - kPlayerBytes, 0.5f);
  EXPECT_EQ(Written(kPlayers - kPlayerBytes), 0.5f);
  // Clears the first pointer of the chain. Player 2 can then no longer be matched to a category
  // and gets 0.5 instead of 0.2.
  Memory::Write32(0x809C2898, 0);
  MusicAttenuation::SetSoundPlayerVolume(kPlayers + 2 * kPlayerBytes, 0.5f);
  EXPECT_EQ(Written(kPlayers + 2 * kPlayerBytes), 0.5f);
}

TEST(MediaSessions, WithoutASessionBusThereIsNothingToConnectTo) {
  test_support::TempFolder folder;
  {
    test_support::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // With the address unset, the runtime directory is another place where a session bus can be
    // found, so it is pointed at an empty folder.
    test_support::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
    std::string error;
    EXPECT_EQ(platform::MediaSessions::Connect(&error), nullptr);
    EXPECT_EQ(error, "no D-Bus session bus");
  }
  test_support::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "absent").string());
  std::string error;
  EXPECT_EQ(platform::MediaSessions::Connect(&error), nullptr);
  // Here an address is given but nothing listens there, so the test asks only for some message and
  // does not fix its wording.
  EXPECT_FALSE(error.empty());
}

// The monitor starts once per process.
TEST(MediaSessionMonitor, WithoutASessionBusReportsUnavailableOnce) {
  if (OnPrivateBus()) GTEST_SKIP() << "the private-bus run enables the monitor against its fake player";
  test_support::ExpectPassesInAFreshProcess([] {
    test_support::TempFolder folder;
    test_support::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "absent").string());
    testing::internal::CaptureStderr();
    MusicAttenuation::SetEnabled(true);
    // Enabling a second time must not start another attempt, which would print the line twice.
    MusicAttenuation::SetEnabled(true);
    // Initialisation counts as complete even when it fails; whether monitoring works is told by
    // IsMediaControlAvailable.
    const bool complete = Eventually(&MusicAttenuation::IsMediaControlInitializationComplete);
    // The capture ends before the assertion, because a failing ASSERT returns at once and would
    // leave stderr captured.
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(complete);
    EXPECT_EQ(CountOf(out, "[audio] media-session monitoring unavailable: "), 1);
    EXPECT_FALSE(MusicAttenuation::IsMediaControlAvailable());
    EXPECT_FALSE(MusicAttenuation::IsExternalMediaPlaying());
    MusicAttenuation::SetEnabled(false);
  });
}

class MediaSessionsOnBus : public SoundPlayerVolume {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the guest memory is not prepared and the test body does
    // not run.
    if (!OnPrivateBus()) GTEST_SKIP() << "runs under dbus-run-session (ctest media_sessions_on_private_bus)";
    SoundPlayerVolume::SetUp();
  }
};

TEST_F(MediaSessionsOnBus, AnyPlayerThatReportsPlayingCounts) {
  std::string error;
  const std::unique_ptr<platform::MediaSessions> sessions = platform::MediaSessions::Connect(&error);
  ASSERT_NE(sessions, nullptr) << error;
  EXPECT_FALSE(sessions->AnyPlaying());
  // This player stays stopped to the end, so the final check shows that one playing player is
  // enough.
  test_support::FakeMprisPlayer stopped("stopped", "Stopped");
  test_support::FakeMprisPlayer player("fake", "Paused");
  EXPECT_FALSE(sessions->AnyPlaying());
  player.SetStatus("Playing");
  EXPECT_TRUE(sessions->AnyPlaying());
}

TEST_F(MediaSessionsOnBus, TheMonitorSilencesTheMusicWhileAPlayerPlays) {
  test_support::FakeMprisPlayer player("monitored", "Playing");
  MusicAttenuation::SetEnabled(true);
  // The monitor notices the player in its own time, so the test has to wait before relying on the
  // silencing.
  ASSERT_TRUE(Eventually(&MusicAttenuation::IsExternalMediaPlaying));
  EXPECT_TRUE(MusicAttenuation::IsMediaControlAvailable());
  EXPECT_TRUE(MusicAttenuation::IsMediaControlInitializationComplete());
  MusicAttenuation::SetMusicVolume(0.5f);
  MusicAttenuation::SetSoundPlayerVolume(kPlayers, 0.75f);
  // While a player plays, the music gets 0 instead of 0.75 * 0.5 = 0.375.
  EXPECT_EQ(Written(kPlayers), 0.0f);
  MusicAttenuation::SetEnabled(false);
  // The fake player still reports Playing, so the return to 0.375 comes from switching the feature
  // off, not from a change of the player's status.
  MusicAttenuation::SetSoundPlayerVolume(kPlayers, 0.75f);
  EXPECT_EQ(Written(kPlayers), 0.375f);
  player.SetStatus("Paused");
  EXPECT_TRUE(Eventually([] { return !MusicAttenuation::IsExternalMediaPlaying(); }));
}
}  // namespace
