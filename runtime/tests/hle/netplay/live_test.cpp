// The process's bridge session: the identity line at every start, offline refusals, then one real start-up
// against a fake launcher. One test, in a child process of its own, because a started session lasts for the rest
// of the process and would put every later test of the binary online.
#include "hle/netplay/live.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>

#include "support/death_test_style.h"
#include "support/fake_launcher.h"
#include "support/motion_batches.h"
#include "support/temp_folder.h"

namespace {
namespace Live = Quenbrisk::Netplay::Live;
using test_support::ScopedEnvironment;

const std::string kSecret(64, 'q');
// regex_match has to cover the whole text, so a match also shows that nothing else was printed.
const std::regex kIdentityLine("QUENBRISK_SIMULATION_ID=[0-9a-f]{64}\n");

void OfflineThenConnectedThroughTheEnvironment() {
  ScopedEnvironment record("TORVIK_INPUT_RECORD", std::nullopt);
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", std::nullopt);
  {
    // The inner block confines this setting to the offline half; the second start-up below gets a
    // real port.
    ScopedEnvironment port("TORVIK_NETPLAY_BRIDGE_PORT", std::nullopt);
    testing::internal::CaptureStderr();
    Live::InitializeFromEnvironment();
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStderr(), kIdentityLine));
    EXPECT_FALSE(Live::Active());
    EXPECT_EQ(Live::LocalChannel(), 0);
    EXPECT_THROW(Live::Exchange(test_support::MakeBatch(0, 0, 0), {0, 0}, 0), std::logic_error);
    try {
      Live::ShareMotionPlusReport({});
      // ADD_FAILURE records a failure without throwing, so the catch below is entered only by the
      // expected exception.
      ADD_FAILURE();
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "MotionPlus report outside online play");
    }
  }

  test_support::FakeLauncher launcher;
  // The launcher's side of the handshake: it takes the secret as the first frame and answers "R".
  // It has to be serving before the start-up below connects to it.
  launcher.Serve([](test_support::LauncherPeer& peer) {
    if (peer.ReadFrame() != test_support::Text(kSecret)) throw std::runtime_error("the first frame is not the secret");
    peer.WriteFrame(test_support::Text("R"));
  });
  ScopedEnvironment port("TORVIK_NETPLAY_BRIDGE_PORT", std::to_string(launcher.Port()));
  // Players count from zero here: "1" becomes channel 1 and is announced as "Wii Remote 2".
  ScopedEnvironment player("TORVIK_NETPLAY_PLAYER", "1");
  ScopedEnvironment delay("TORVIK_NETPLAY_INPUT_DELAY", "3");
  ScopedEnvironment secret("TORVIK_NETPLAY_BRIDGE_SECRET", kSecret);
  testing::internal::CaptureStderr();
  Live::InitializeFromEnvironment();
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(launcher.Join(), "");
  const std::string connected = "QUENBRISK_NETPLAY_V1: connected as Wii Remote 2; experimental replicated simulation\n";
  // Guards the subtractions below, where a shorter output would make size_t wrap around.
  ASSERT_GT(output.size(), connected.size());
  EXPECT_TRUE(std::regex_match(output.substr(0, output.size() - connected.size()), kIdentityLine));
  EXPECT_EQ(output.substr(output.size() - connected.size()), connected);
  EXPECT_EQ(output.find(kSecret), std::string::npos);
  // Start-up has removed the variable, so later readers of the environment no longer find the
  // secret.
  EXPECT_EQ(std::getenv("TORVIK_NETPLAY_BRIDGE_SECRET"), nullptr);
  EXPECT_TRUE(Live::Active());
  EXPECT_EQ(Live::LocalChannel(), 1);
}

// The "threadsafe" style runs the test binary anew for the child. Failed expectations in the child
// do not reach the parent by themselves, so HasFailure becomes exit code 1, which
// ExitedWithCode(0) rejects.
TEST(LiveDeathTest, OfflineThenConnectedThroughTheEnvironment) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(
      {
        OfflineThenConnectedThroughTheEnvironment();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}
}  // namespace
