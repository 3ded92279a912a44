// Two copies of the test program play one online session through a relaying launcher and must send the same
// MotionPlus solver hash at every step.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hle/netplay/live.h"
#include "hle/vi/display_frames.h"
#include "hle/wpad/frame_step.h"
#include "hle/wpad/kpad_replacements.h"
#include "hle/wpad/wiimote_fixture.h"
#include "support/fake_launcher.h"
#include "support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
using test_support::Frame;

// Runs this test's own binary twice as child processes, each playing one channel of a netplay
// session, and checks that both send the same hash at each step. The parent serves one fake
// launcher per child; both launcher handlers share one Relay, which keeps batches, hashes and the
// host's reports by step and holds a handler back until the data it needs has arrived. A child is
// told apart by the steps environment variable: it goes into PlayItsChannel and exits there. The
// parent compares the hashes once both children have ended and both launchers are joined.
constexpr int kSteps = 300;
// The relay and the children must use the same delay, so this value is also put on the children's
// command line.
constexpr int kInputDelay = 2;
constexpr char kStepsVariable[] = "BRACKENHOLD_LOCKSTEP_STEPS";
const std::string kSecret(64, 's');
constexpr size_t kInputHeaderBytes = 11;

// Builds the hash from bytes 3 to 10 with the most significant byte first.
uint64_t HashOf(const Frame& input) {
  uint64_t hash = 0;
  for (size_t i = 3; i < kInputHeaderBytes; ++i) hash = hash << 8 | input[i];
  return hash;
}

// What the launcher passes between the two players: each one's batches and hashes by step, the host's reports.
class Relay {
 public:
  // Runs one player's side in strict turns: an input frame, its answer, a report frame, its
  // answer. A frame of the wrong kind throws, which ends this player's session.
  void Play(test_support::LauncherPeer& peer, int channel) {
    if (peer.ReadFrame() != test_support::Text(kSecret)) throw std::runtime_error("the first frame is not the secret");
    peer.WriteFrame(test_support::Text("R"));
    for (int step = 0; step < kSteps; ++step) {
      const Frame input = peer.ReadFrame();
      if (input.empty() || input[0] != 'I') throw std::runtime_error("not an input frame");
      Put(batches_[channel], step, Frame(input.begin() + kInputHeaderBytes, input.end()));
      Put(hashes_[channel], step, HashOf(input));
      // With a delay of 2, steps 0 and 1 have no agreed input yet and get W; step 2 gets the
      // batches of step 0.
      if (step < kInputDelay) {
        peer.WriteFrame(test_support::Text("W"));
      } else {
        Frame agreed = {'P'};
        // Channel 0's batch goes first for both players, so both receive identical bytes.
        const Frame first = Wait(batches_[0], step - kInputDelay);
        const Frame second = Wait(batches_[1], step - kInputDelay);
        // Only the first batch has its length written, as the second one is simply the rest of the
        // frame.
        const Frame length = test_support::LengthHeader(static_cast<uint32_t>(first.size()));
        agreed.insert(agreed.end(), length.begin(), length.end());
        agreed.insert(agreed.end(), first.begin(), first.end());
        agreed.insert(agreed.end(), second.begin(), second.end());
        peer.WriteFrame(agreed);
      }
      const Frame report = peer.ReadFrame();
      if (report.empty() || report[0] != 'D') throw std::runtime_error("not a report frame");
      // The host's report is stored for the other player, whose own report is checked for its kind
      // but not kept.
      if (channel == 0) {
        Put(reports_, step, report);
        peer.WriteFrame(test_support::Text("A"));
      } else {
        peer.WriteFrame(Wait(reports_, step));
      }
    }
    peer.WaitForClose();
  }

  std::map<int, uint64_t> Hashes(int channel) {
    std::lock_guard lock(mutex_);
    return hashes_[channel];
  }

 private:
  // One condition variable serves all the maps, so every waiter is woken and looks again for its
  // own step.
  template <typename T>
  void Put(std::map<int, T>& into, int step, T value) {
    std::lock_guard lock(mutex_);
    into[step] = std::move(value);
    changed_.notify_all();
  }
  // Returns a copy and leaves the entry in place, because both handlers read the same batches. The
  // time limit turns a child that died into an error instead of a hang.
  template <typename T>
  T Wait(std::map<int, T>& from, int step) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return from.count(step) != 0; })) {
      throw std::runtime_error("the other player did not arrive");
    }
    return from[step];
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Frame> batches_[2];
  std::map<int, uint64_t> hashes_[2];
  std::map<int, Frame> reports_;
};

class OnlineLockstepTest : public WiimoteTest {
 protected:
  // One player's run, in a copy of this test started with the steps variable set: it reads its channel at every
  // step and ends the process, with 0 when every read was served.
  [[noreturn]] void PlayItsChannel(int steps) {
    SetUpMotionPlus();
    // SetUpMotionPlus turns processing on for channel 0 alone. Both children also set this second
    // mode byte, whichever channel they play, so they start from the same guest memory.
    Memory::Write8(kModeByte + 1640, 1);
    HostState().online = true;
    Quenbrisk::Netplay::Live::InitializeFromEnvironment();
    EXPECT_TRUE(Quenbrisk::Netplay::Live::Active());
    const uint8_t channel = Quenbrisk::Netplay::Live::LocalChannel();
    EXPECT_EQ(channel, std::atoi(std::getenv("TORVIK_NETPLAY_PLAYER")));
    for (int frame = 0; frame < steps; ++frame) {
      g_gxFrameCount = frame;
      // Each player presses its own rhythm of A and moves its mouse its own way.
      HostState().keys[SDL_SCANCODE_Z] = frame % (3 + channel) == 0 ? 1 : 0;
      // At frame 30 channel 0 is at 300 + 210 % 200 = 310 and channel 1 at 300 + 240 % 200 = 340.
      HostState().mouse.x = 300 + (frame * (7 + channel)) % 200;
      Advance(frame % 2 == 0 ? 16ms : 17ms);
      EXPECT_GE(KPADReadEx_HLE(channel, 0x80200000, 16, kReadError), 1) << "step " << frame;
      EXPECT_EQ(Memory::Read32(kReadError), 0u) << "step " << frame;
    }
    std::fflush(stdout);
    // Exiting here keeps the child out of the parent's half of the test; a failed expectation
    // reaches the parent as exit code 1.
    std::exit(HasFailure() ? 1 : 0);
  }

  static constexpr uint32_t kReadError = 0x80220000;
};

TEST_F(OnlineLockstepTest, TwoProcessesAgreeOnTheSolverHashAtEveryStep) {
  // Must stay first: without this branch each child would start two more children.
  if (const char* steps = std::getenv(kStepsVariable)) PlayItsChannel(std::atoi(steps));
  // Declared before the launchers so that it outlives them, since their handlers hold a reference
  // to it.
  Relay relay;
  test_support::FakeLauncher launchers[2];
  for (int channel = 0; channel < 2; ++channel) {
    launchers[channel].Serve([&relay, channel](test_support::LauncherPeer& peer) { relay.Play(peer, channel); });
  }
  test_support::TempFolder folder;
  // Resolved in this process, because inside the shell the link would name the shell's own
  // program.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command;
  for (int channel = 0; channel < 2; ++channel) {
    const std::string log = (folder.path() / ("player" + std::to_string(channel) + ".txt")).string();
    command += "(" + std::string(kStepsVariable) + "=" + std::to_string(kSteps) +
               " TORVIK_NETPLAY_BRIDGE_PORT=" + std::to_string(launchers[channel].Port()) +
               " TORVIK_NETPLAY_PLAYER=" + std::to_string(channel) +
               " TORVIK_NETPLAY_INPUT_DELAY=" + std::to_string(kInputDelay) + " TORVIK_NETPLAY_BRIDGE_SECRET=" + kSecret +
               " '" + self + "' --gtest_filter=OnlineLockstepTest.TwoProcessesAgreeOnTheSolverHashAtEveryStep >'" +
               log + "' 2>&1; echo $? >'" + log + ".status') & ";
  }
  // A plain wait returns 0 whatever the players returned, so their exit codes are read from the
  // status files below.
  command += "wait";
  EXPECT_EQ(std::system(command.c_str()), 0);
  for (auto& launcher : launchers) EXPECT_EQ(launcher.Join(), "");
  for (int channel = 0; channel < 2; ++channel) {
    const std::filesystem::path log = folder.path() / ("player" + std::to_string(channel) + ".txt");
    EXPECT_EQ(test_support::ReadFile(log.string() + ".status"), "0\n") << test_support::ReadFile(log);
  }
  const std::map<int, uint64_t> host = relay.Hashes(0);
  ASSERT_EQ(host.size(), static_cast<size_t>(kSteps));
  EXPECT_EQ(relay.Hashes(1), host);
  // Two solvers that hashed nothing would agree too, so the last hash must have left the FNV start
  // value.
  EXPECT_NE(host.at(kSteps - 1), TorvikWiimote::kFnvOffsetBasis);
}
}  // namespace
