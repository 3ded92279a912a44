// The bridge client against a fake launcher on loopback: handshake, the W start-up and P pairing, reports, the
// launcher's failures and bad frames, silence, and the guest clock held still while waiting.
#include "hle/netplay/bridge_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hle/netplay/bridge_frames.h"
#include "hle/netplay/motion_codec.h"
#include "hle/os/guest_clock.h"
#include "support/fake_launcher.h"
#include "support/motion_batches.h"

namespace {
using namespace Quenbrisk::Netplay;
using test_support::FakeLauncher;
using test_support::Frame;
using test_support::LauncherPeer;
using test_support::MakeBatch;
using test_support::Text;

// With a delay of 2, steps 0 and 1 are answered by W, and from step 2 on step s receives the
// inputs captured at step s - 2.
constexpr uint32_t kDelay = 2;
// Eight different bytes, so the header check in the start-up test also proves the byte order.
constexpr uint64_t kHash = 0x0102030405060708;
// Indexed by channel. The two values differ, so a swap of the channels' modes would show up in the
// comparisons.
const std::array<uint8_t, 2> kModes{4, 5};
// 64 characters in two different halves.
const std::string kSecret = std::string(32, 'a') + std::string(32, 'Z');
// The client gives this one message for a frame cut short, a connection without a reply and a
// timeout alike.
constexpr char kDisconnected[] = "Online session disconnected or timed out; session saves were not committed";
constexpr char kDisagrees[] = "Online input assignment disagrees with captured local input";

// The default timeout is long enough that a test expecting another failure does not run into it;
// only the silence test passes a shorter one.
BridgeSettings SettingsFor(const FakeLauncher& launcher, uint8_t channel,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  BridgeSettings settings;
  settings.port = launcher.Port();
  settings.channel = channel;
  settings.inputDelay = kDelay;
  settings.secret = kSecret;
  settings.ioTimeout = timeout;
  return settings;
}

// Adds the 4-byte length, high byte first, by hand, so that replies can go through WriteRaw and a
// test can also send a wrong or incomplete frame.
Frame Framed(const Frame& payload) {
  Frame bytes = test_support::LengthHeader(static_cast<uint32_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// The throw ends the launcher's script, and tests see the failure through Join. Every script that
// goes beyond the handshake starts with this, because the client sends nothing else before it has
// read R.
void AcceptHandshake(LauncherPeer& peer) {
  if (peer.ReadFrame() != Text(kSecret)) throw std::runtime_error("the first frame is not the secret");
  peer.WriteFrame(Text("R"));
}

// The encoded batch inside an input frame: after "I", two mode bytes and the 8-byte hash.
Frame BatchOf(const Frame& input) { return Frame(input.begin() + 11, input.end()); }

// Only the first batch carries a length; the second is whatever remains of the frame. For batches
// of 30 and 40 bytes the payload is 1 + 4 + 30 + 40 = 75 bytes.
Frame Agreed(const Frame& first, const Frame& second) {
  Frame payload = Text("P");
  const Frame length = test_support::LengthHeader(static_cast<uint32_t>(first.size()));
  payload.insert(payload.end(), length.begin(), length.end());
  payload.insert(payload.end(), first.begin(), first.end());
  payload.insert(payload.end(), second.begin(), second.end());
  return payload;
}

Frame Encoded(const MotionBatch& batch) { return EncodeMotionBatch(batch); }

// The launcher's reply to one input frame, as raw bytes, given every input frame received so far.
using Reply = std::function<Frame(const std::vector<Frame>& received)>;

// The answer to a start-up step, for which no input from kDelay steps back exists yet.
Frame Wait(const std::vector<Frame>&) { return Framed(Text("W")); }

// The agreed inputs of the step kDelay back: the captured local batch and the other player's batch.
Frame Pairing(const std::vector<Frame>& received, uint8_t localChannel) {
  // The newest frame is already in the list, so the current step is size() - 1. Three received
  // frames mean step 2, which pairs step 0. With fewer than kDelay + 1 frames the unsigned
  // subtraction would wrap, so this reply may only be used after the start-up steps.
  const uint64_t step = received.size() - 1 - kDelay;
  const Frame local = BatchOf(received[step]);
  // Sequence and display frame repeat those of the captured batch, since RunExchanges sends
  // MakeBatch(s, 100 + s, channel); the client refuses a pair in which they differ. The XOR turns
  // channel 0 into 1 and 1 into 0.
  const Frame other = Encoded(MakeBatch(step, 100 + step, localChannel ^ 1));
  // Channel 0 comes first in the P frame, whichever side is local.
  return Framed(localChannel == 0 ? Agreed(local, other) : Agreed(other, local));
}

// Keeps the outcome of both ends. The results gathered before an error stay, so a test can tell at
// which step the session ended.
struct Session {
  std::vector<AgreedInputs> results;
  std::string message = "no error";
  std::string launcherFailure;
};

// Connects, then runs one Exchange per reply, step s sending MakeBatch(s, 100 + s, channel).
Session RunExchanges(uint8_t channel, const std::vector<Reply>& replies,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  Session session;
  FakeLauncher launcher;
  // The script has to run alongside the client code below, as each end waits for the other. It
  // uses locals of this function by reference, which is sound because Join comes before the
  // return.
  launcher.Serve([&](LauncherPeer& peer) {
    AcceptHandshake(peer);
    std::vector<Frame> received;
    for (const Reply& reply : replies) {
      // The whole history is kept because a pairing needs the frame from kDelay steps back, not
      // the one just read.
      received.push_back(peer.ReadFrame());
      peer.WriteRaw(reply(received));
    }
    // Holds the connection open after the last reply, so an error in the client comes from that
    // reply or from its timeout and not from the launcher hanging up.
    peer.WaitForClose();
  });
  // The client lives inside this block so that it is gone before Join. If it were still connected
  // there, the script would stay in WaitForClose and Join would not return.
  try {
    BridgeClient client = BridgeClient::Connect(SettingsFor(launcher, channel, timeout));
    // Step 0 sends display frame 100, step 1 sends 101, and so on. The first Exchange that throws
    // skips the remaining steps.
    for (uint64_t step = 0; step < replies.size(); ++step) {
      session.results.push_back(client.Exchange(MakeBatch(step, 100 + step, channel), kModes, kHash));
    }
  } catch (const std::exception& error) {
    session.message = error.what();
  }
  session.launcherFailure = launcher.Join();
  return session;
}

// Runs only Connect and returns its error text, or "no error". Join's result is dropped, because
// here the client's message alone is judged.
std::string HandshakeMessage(const std::function<void(LauncherPeer&)>& script) {
  FakeLauncher launcher;
  launcher.Serve(script);
  std::string message = "no error";
  try {
    BridgeClient::Connect(SettingsFor(launcher, 0));
  } catch (const std::exception& error) {
    message = error.what();
  }
  launcher.Join();
  return message;
}

TEST(BridgeClient, HandshakeSendsTheSecretFirstAndNeedsExactlyR) {
  struct Case {
    const char* name;
    Frame reply;
    const char* message;
  };
  // The largest payload the client accepts, 46,448 bytes. It is read in full and then refused as a
  // handshake, whereas one byte more is refused for its size from the header alone.
  Frame largest = Framed(Frame(kMaxBridgePayloadBytes, 'R'));
  // The E row shows that control characters are dropped from the launcher's text: bell, escape,
  // carriage return, line feed and delete vanish, while the printable "[2J" after the escape
  // stays. The cut row announces 5 bytes and delivers one.
  const Case cases[] = {
      {"R", Framed(Text("R")), "no error"},
      {"RR", Framed(Text("RR")), "Invalid online bridge handshake"},
      {"lower-case r", Framed(Text("r")), "Invalid online bridge handshake"},
      {"size 0", test_support::LengthHeader(0), "Invalid online bridge response size"},
      {"size 46,449", test_support::LengthHeader(46'449), "Invalid online bridge response size"},
      {"a huge size", test_support::LengthHeader(0xFFFFFFFF), "Invalid online bridge response size"},
      {"size 46,448 is read", largest, "Invalid online bridge handshake"},
      {"E with control characters", Framed(Text("Elobby\x07 closed\x1b[2J\r\n\x7f by host")),
       "Online session: lobby closed[2J by host"},
      {"cut inside the payload", Frame{0, 0, 0, 5, 'R'}, kDisconnected},
      {"nothing", Frame{}, kDisconnected},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HandshakeMessage([&](LauncherPeer& peer) {
                // No reply goes out unless the secret came first, so the R row can succeed only if
                // the client opens with it.
                if (peer.ReadFrame() != Text(kSecret)) return;
                peer.WriteRaw(c.reply);
              }),
              c.message)
        << c.name;
  }
}

TEST(BridgeClient, NoLauncherListening) {
  uint16_t port;
  {
    // Borrows a port number from a launcher that is gone again at the end of the block, so that
    // nothing should be listening there when the client connects.
    FakeLauncher closed;
    port = closed.Port();
  }
  BridgeSettings settings;
  settings.port = port;
  settings.secret = kSecret;
  try {
    BridgeClient::Connect(settings);
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot connect to the launcher online bridge");
  }
}

TEST(BridgeClient, StartUpStepsAreNeutralThenTheAgreedStepIsRestamped) {
  std::vector<Frame> inputs;
  const Reply recordingWait = [&](const std::vector<Frame>& received) {
    // Copies the frames out of the launcher's script, whose own list dies with it. After two calls
    // the copy holds the inputs of steps 0 and 1; it is read only after RunExchanges has joined
    // the script.
    inputs = received;
    return Wait(received);
  };
  const Reply host = [](const std::vector<Frame>& received) { return Pairing(received, 0); };
  const Session session = RunExchanges(0, {recordingWait, recordingWait, host, host});
  ASSERT_EQ(session.message, "no error");
  EXPECT_EQ(session.launcherFailure, "");
  ASSERT_EQ(session.results.size(), 4u);

  // The mark, the modes of channels 0 and 1, then the hash with its high byte first:
  // 0x0102030405060708 becomes 1 to 8. That makes 11 bytes, the offset BatchOf skips.
  const Frame expectedHeader = {'I', 4, 5, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(Frame(inputs[1].begin(), inputs[1].begin() + 11), expectedHeader);
  EXPECT_EQ(BatchOf(inputs[1]), Encoded(MakeBatch(1, 101, 0)));

  // During start-up both channels get a single neutral sample, the local one too, although its
  // real batch has already been sent. The stamps are those of the current step.
  for (uint64_t step = 0; step < 2; ++step) {
    const AgreedInputs& neutral = session.results[step];
    EXPECT_EQ(neutral.interval, 100 + step);
    for (uint8_t channel = 0; channel < 2; ++channel) {
      MotionBatch expected;
      expected.sequence = step;
      expected.displayFrame = 100 + step;
      expected.channel = channel;
      expected.motionPlusMode = kModes[channel];
      expected.samples = {NeutralMotionSample()};
      EXPECT_EQ(neutral.batches[channel], expected);
    }
  }
  for (uint64_t step = 2; step < 4; ++step) {
    const AgreedInputs& agreed = session.results[step];
    EXPECT_EQ(agreed.interval, 100 + step);
    for (uint8_t channel = 0; channel < 2; ++channel) {
      // The samples are those of kDelay steps ago, but the stamps belong to the current step: step
      // 3 plays the samples of step 1 with sequence 3 and display frame 103. The 0 passed here as
      // display frame is overwritten below.
      MotionBatch expected = MakeBatch(step - kDelay, 0, channel);
      expected.sequence = step;
      expected.displayFrame = 100 + step;
      expected.motionPlusMode = kModes[channel];
      EXPECT_EQ(agreed.batches[channel], expected) << step << " " << int(channel);
    }
  }
}

// The same pairing seen from the other side: the local batch is now second in the P frame. Step 2
// must return the guest's own samples from step 0 at index 1.
TEST(BridgeClient, GuestPlayerPairsOnChannelOne) {
  const Reply guest = [](const std::vector<Frame>& received) { return Pairing(received, 1); };
  const Session session = RunExchanges(1, {Wait, Wait, guest});
  ASSERT_EQ(session.message, "no error");
  EXPECT_EQ(session.results[2].batches[1].samples, MakeBatch(0, 100, 1).samples);
}

TEST(BridgeClient, BadRepliesEndTheSession) {
  // Takes the channel before the display frame, the reverse of MakeBatch's order.
  auto at = [](uint64_t step, uint8_t channel, uint64_t displayFrame) {
    return Encoded(MakeBatch(step, displayFrame, channel));
  };
  auto fixed = [](Frame payload) -> Reply { return [payload](const std::vector<Frame>&) { return Framed(payload); }; };
  // Each bad reply answers step 2, which pairs step 0, so the captured batch is that of
  // received[0]: sequence 0, display frame 100, channel 0.
  auto local = [](const std::vector<Frame>& received) { return BatchOf(received[0]); };
  Frame lengthTooLarge = Text("P");
  for (uint8_t byte : test_support::LengthHeader(23'193)) lengthTooLarge.push_back(byte);
  // One byte for P, four for the length, the 23,193 announced bytes and 300 for a second batch,
  // 23,498 in all. The frame is below the size limit and really holds the announced length, so
  // only the limit on a single batch can refuse it.
  lengthTooLarge.resize(23'193 + 5 + 300);
  struct Case {
    const char* name;
    Reply reply;
    const char* message;
  };
  // The rows go from the frame's shape to its lengths and then its contents. In the lower-case
  // row, index 4 is the first payload byte after the 4-byte header. The length 0, 0, 1, 0
  // announces 256 bytes where 2 follow. A partner batch for frame 101 lies beyond the captured
  // frame 100 and has its own message, while one for frame 99 counts as a disagreement.
  const Case cases[] = {
      {"W after start-up", Wait, "Invalid agreed input response"},
      {"P too short", fixed(Frame{'P', 0, 0, 0}), "Invalid agreed input response"},
      {"a lower-case p", [&](const std::vector<Frame>& r) { Frame f = Pairing(r, 0); f[4] = 'p'; return f; },
       "Invalid agreed input response"},
      {"first length above a batch", fixed(lengthTooLarge), "Invalid agreed input lengths"},
      {"first length beyond the frame", fixed(Frame{'P', 0, 0, 1, 0, 1, 2}), "Invalid agreed input lengths"},
      {"first length 0", [&](const std::vector<Frame>& r) { return Framed(Agreed({}, local(r))); },
       "Invalid motion packet size"},
      {"the same batch twice",
       [&](const std::vector<Frame>& r) { return Framed(Agreed(local(r), local(r))); }, kDisagrees},
      {"two different batches of one channel",
       [&](const std::vector<Frame>& r) { return Framed(Agreed(local(r), at(1, 0, 100))); },
       "Conflicting input for an existing session interval"},
      {"beyond the captured frame",
       [&](const std::vector<Frame>& r) { return Framed(Agreed(local(r), at(0, 1, 101))); },
       "Input beyond session window"},
      {"before the captured frame",
       [&](const std::vector<Frame>& r) { return Framed(Agreed(local(r), at(0, 1, 99))); }, kDisagrees},
      {"the other channel's sequence differs",
       [&](const std::vector<Frame>& r) { return Framed(Agreed(local(r), at(1, 1, 100))); }, kDisagrees},
      {"the local batch differs from the captured one",
       [&](const std::vector<Frame>&) { return Framed(Agreed(Encoded(MakeBatch(0, 100, 0, 2)), at(0, 1, 100))); },
       kDisagrees},
      {"an E text", fixed(Text("Epeer left")), "Online session: peer left"},
      {"a size of 0", [](const std::vector<Frame>&) { return test_support::LengthHeader(0); },
       "Invalid online bridge response size"},
      {"an oversized frame", [](const std::vector<Frame>&) { return test_support::LengthHeader(46'449); },
       "Invalid online bridge response size"},
  };
  for (const Case& c : cases) {
    const Session session = RunExchanges(0, {Wait, Wait, c.reply});
    EXPECT_EQ(session.message, c.message) << c.name;
    // Two results prove that both start-up steps passed and that the reply under test ended the
    // session.
    EXPECT_EQ(session.results.size(), 2u) << c.name;
  }
}

// A single exchange is enough, as step 0 is still a start-up step. Even P, the right mark later
// on, is refused here.
TEST(BridgeClient, StartUpNeedsExactlyW) {
  for (const char* reply : {"P", "WW", "w"}) {
    const Session session = RunExchanges(0, {[&](const std::vector<Frame>&) { return Framed(Text(reply)); }});
    EXPECT_EQ(session.message, "Invalid online pipeline startup") << reply;
  }
}

TEST(BridgeClient, LocalBatchMustBeOnTheLocalChannel) {
  FakeLauncher launcher;
  launcher.Serve([](LauncherPeer& peer) {
    AcceptHandshake(peer);
    peer.WaitForClose();
  });
  // Declared after the launcher and therefore destroyed first, which lets the script's
  // WaitForClose finish before the launcher itself goes away.
  BridgeClient client = BridgeClient::Connect(SettingsFor(launcher, 1));
  try {
    // A batch of channel 0 on a client set up for channel 1. This is a caller's mistake and so a
    // logic_error, unlike the runtime_error for a failed connection or a bad acknowledgement.
    client.Exchange(MakeBatch(0, 100, 0), kModes, kHash);
    ADD_FAILURE();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Invalid local online input assignment");
  }
}

TEST(BridgeClient, SilentLauncherTimesOut) {
  // The empty reply writes no bytes while the connection stays open, so only the 200 ms timeout
  // can end the wait.
  const Session session = RunExchanges(
      0, {[](const std::vector<Frame>&) { return Frame{}; }}, std::chrono::milliseconds(200));
  EXPECT_EQ(session.message, kDisconnected);
  EXPECT_EQ(session.launcherFailure, "");
}

// The host sends the encoded report as a frame of its own, without a further wrapper, and gets the
// same bytes back once the launcher has answered with a single A.
TEST(BridgeClient, HostPublishesItsReportAndNeedsExactlyA) {
  const Frame report = EncodeMotionPlusReport(test_support::MakeReport(true));
  for (const char* ack : {"A", "AA", "a"}) {
    FakeLauncher launcher;
    Frame published;
    launcher.Serve([&](LauncherPeer& peer) {
      AcceptHandshake(peer);
      published = peer.ReadFrame();
      peer.WriteFrame(Text(ack));
      peer.WaitForClose();
    });
    std::string message = "no error";
    {
      // The client must be gone before Join, since the script waits for it to close. Only after
      // Join may the test read what the script stored in published.
      BridgeClient client = BridgeClient::Connect(SettingsFor(launcher, 0));
      try {
        EXPECT_EQ(client.ShareMotionPlusReport(report), report);
      } catch (const std::runtime_error& error) {
        message = error.what();
      }
    }
    EXPECT_EQ(launcher.Join(), "");
    EXPECT_EQ(published, report);
    EXPECT_EQ(message, std::string(ack) == "A" ? "no error" : "Invalid solver report acknowledgement") << ack;
  }
}

// The guest passes an empty report, asks with a lone D and returns the launcher's reply frame
// unchanged.
TEST(BridgeClient, GuestRequestsTheHostsReport) {
  const Frame report = EncodeMotionPlusReport(test_support::MakeReport(false));
  FakeLauncher launcher;
  launcher.Serve([&](LauncherPeer& peer) {
    AcceptHandshake(peer);
    if (peer.ReadFrame() != Text("D")) throw std::runtime_error("no report request");
    peer.WriteFrame(report);
    peer.WaitForClose();
  });
  {
    BridgeClient client = BridgeClient::Connect(SettingsFor(launcher, 1));
    EXPECT_EQ(client.ShareMotionPlusReport({}), report);
  }
  EXPECT_EQ(launcher.Join(), "");
}

// The role and the report are checked before any byte goes out: a guest may not pass a report, and
// a host must pass one that at least starts like a report.
TEST(BridgeClient, ReportsInTheWrongRoleAreRefusedBeforeSending) {
  struct Case {
    uint8_t channel;
    Frame report;
    const char* message;
  };
  const Case cases[] = {
      {1, Text("D"), "Guest cannot publish solver reports"},
      {0, {}, "Missing host solver report"},
      {0, Text("X"), "Missing host solver report"},
  };
  for (const Case& c : cases) {
    FakeLauncher launcher;
    bool sentSomething = false;
    launcher.Serve([&](LauncherPeer& peer) {
      AcceptHandshake(peer);
      // WaitForClose returns true when the client closes without having sent anything more, hence
      // the negation.
      sentSomething = !peer.WaitForClose();
    });
    {
      BridgeClient client = BridgeClient::Connect(SettingsFor(launcher, c.channel));
      try {
        client.ShareMotionPlusReport(c.report);
        ADD_FAILURE();
      } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
    launcher.Join();
    EXPECT_FALSE(sentSomething) << c.message;
  }
}

// A guest clock whose host time the fake launcher moves while the client waits.
std::atomic<int64_t> g_hostNanoseconds{0};
// The counter is atomic because the launcher's script advances it while the client's side reads
// it.
GuestClock::TimePoint ManualHostTime() {
  return GuestClock::TimePoint(std::chrono::nanoseconds(g_hostNanoseconds.load()));
}

TEST(BridgeClient, GuestTimeStandsStillWhileWaitingButForTwoMilliseconds) {
  GuestClock::Clock clock(&ManualHostTime);
  // Makes the manual clock the one SchedulingNow reads, for the rest of this test.
  GuestClock::ScopedActiveClock active(clock);
  const auto slowWait = [](const std::vector<Frame>& received) {
    g_hostNanoseconds += 50'000'000;  // the launcher takes 50 ms to answer
    return Wait(received);
  };
  const GuestClock::TimePoint before = GuestClock::SchedulingNow();
  const Session session = RunExchanges(0, {slowWait});
  ASSERT_EQ(session.message, "no error");
  // Of the 50 ms that pass on the host during the exchange, the guest sees 2. The comparison can
  // be exact because the manual host time moves only in slowWait, however long the test really
  // takes.
  EXPECT_EQ(GuestClock::SchedulingNow() - before, std::chrono::milliseconds(2));
}
}  // namespace
