// The Discord client against a fake Discord client on a local socket: the bytes on the wire, owner checks,
// the guest's own application id, and the retry hold-off.
#include "presence/discord_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include "fake_discord_client.h"

namespace {
using DiscordPresence::Activity;
using DiscordPresence::Client;
using DiscordPresence::ClientOptions;
using DiscordTest::FakeDiscordClient;
using DiscordTest::HandshakeReply;
using namespace std::chrono_literals;

constexpr const char* kAppId = "1234567890123456789";
// The same number is written out in the text that SetActivity builds, so the two must change
// together. The start time below is tied to kStartupActivity in the same way.
constexpr uint32_t kPid = 4242;
constexpr int64_t kStartSeconds = 1700000000;
constexpr uid_t kOtherUser = 65534;
// Far longer than a reply of the fake client takes on a loaded machine: only a reply that never comes waits this long.
constexpr auto kReplyDeadline = 10s;

// Builds a frame as it appears on the wire: opcode, then body length, each as four bytes with the
// lowest first, then the body. The length leaves out the 8 header bytes, so a 300-byte body
// (0x12C) is announced as 2C 01 00 00.
std::string Frame(uint32_t opcode, const std::string& body) {
  std::string frame;
  for (const uint32_t word : {opcode, static_cast<uint32_t>(body.size())}) {
    for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((word >> shift) & 0xFF);
  }
  return frame + body;
}

// The first frame of a connection, with opcode 0. For the id 555 the body is
// {"v":1,"client_id":"555"}, 25 bytes, so the length field reads 19 00 00 00.
std::string Handshake(const std::string& appId) {
  return Frame(0, R"({"v":1,"client_id":")" + appId + R"("})");
}

// The activity is inserted as ready-made JSON, without quotes around it. Whole frames are compared
// as bytes, so the order of the keys and the lack of spaces are part of what the client must
// produce.
std::string SetActivity(const std::string& activity) {
  return Frame(1, R"({"cmd":"SET_ACTIVITY","nonce":"lanternfall","args":{"pid":4242,"activity":)" + activity + "}}");
}

const std::string kStartupActivity = R"({"details":"Playing","timestamps":{"start":1700000000},"instance":false})";

class DiscordClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes running side by side from sharing sockets.
    folder_ = std::filesystem::path(testing::TempDir()) / ("discord-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed cleanup cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The returned server must stay alive for as long as the test expects an answer on that index.
  std::unique_ptr<FakeDiscordClient> Serve(int index, HandshakeReply reply = HandshakeReply::Ready) {
    auto server = std::make_unique<FakeDiscordClient>(SocketPath(index), reply);
    EXPECT_TRUE(server->Bound());
    return server;
  }

  std::filesystem::path SocketPath(int index) const { return folder_ / ("discord-ipc-" + std::to_string(index)); }

  // The missing folder comes first in the search list, so each connection in these tests also
  // shows that the client passes over a directory that is not there. The default owner is the user
  // running the test, which matches the sockets the fixture creates.
  std::unique_ptr<Client> MakeClient(uint32_t ownerUid = geteuid(),
                                     std::chrono::milliseconds ioTimeout = kReplyDeadline) {
    ClientOptions options;
    options.socketDirectories = {folder_ / "missing", folder_};
    options.ownerUid = ownerUid;
    options.processId = kPid;
    // The client reads the fixture's clock through this pointer, so a test can skip a hold-off by
    // adding to now_ without sleeping. The client must not outlive the fixture.
    options.steadyNow = [this] { return now_; };
    options.unixSecondsNow = [] { return kStartSeconds; };
    options.ioTimeout = ioTimeout;
    return std::make_unique<Client>(std::move(options));
  }

  std::filesystem::path folder_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

TEST_F(DiscordClientTest, HandshakeThenStartupActivityByteForByte) {
  auto server = Serve(0);
  auto client = MakeClient();
  client->Initialize(kAppId, "Playing");
  EXPECT_TRUE(client->IsConnected());
  // The server receives on its own side of the socket, so the test waits for the frames even
  // though the client already reports a connection.
  const auto frames = server->WaitForFrames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], Handshake(kAppId));
  EXPECT_EQ(frames[1], SetActivity(kStartupActivity));
}

TEST_F(DiscordClientTest, LaterNameIsUsedWhenEarlierOnesAreMissing) {
  // Indices 0 to 2 have no socket, so the client has to go on past three missing names.
  auto server = Serve(3);
  auto client = MakeClient();
  client->Initialize(kAppId, "Playing");
  EXPECT_EQ(server->WaitForFrames(2).size(), 2u);
}

TEST_F(DiscordClientTest, InvalidOrEmptyApplicationIdWritesNothing) {
  auto server = Serve(0);
  // An empty id, one with letters and one of 33 digits. Reset is tried as well, because it also
  // connects and must refuse the same ids.
  for (const char* id : {"", "12ab", "123456789012345678901234567890123"}) {
    auto client = MakeClient();
    client->Initialize(id, "Playing");
    client->Reset();
    EXPECT_FALSE(client->IsConnected()) << id;
  }
  // Settling before the count keeps a connection that is still on its way from being missed, which
  // would make the zero meaningless.
  ASSERT_TRUE(server->Settle());
  EXPECT_EQ(server->Connections(), 0);
}

TEST_F(DiscordClientTest, SocketOfAnotherUserIsSkipped) {
  auto server = Serve(0);
  // The socket belongs to this user and the client expects the next user id, which gives an owner
  // mismatch without needing root.
  auto client = MakeClient(geteuid() + 1);
  client->Initialize(kAppId, "Playing");
  EXPECT_FALSE(client->IsConnected());
  ASSERT_TRUE(server->Settle());
  EXPECT_EQ(server->Connections(), 0);
}

TEST_F(DiscordClientTest, SocketFileOwnedByAnotherUserIsSkippedForTheNextName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a socket to another user";
  auto planted = Serve(0);
  // Handed over only after the server has bound it, so a working server stands behind the foreign
  // file. Zero connections then means the client passed it over, not that nobody was listening.
  ASSERT_EQ(chown(SocketPath(0).c_str(), kOtherUser, kOtherUser), 0);
  auto genuine = Serve(1);
  auto client = MakeClient();
  client->Initialize(kAppId, "Playing");
  EXPECT_EQ(genuine->WaitForFrames(2).size(), 2u);
  EXPECT_EQ(planted->Connections(), 0);
}

TEST_F(DiscordClientTest, PeerRunningAsAnotherUserIsSkipped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a socket to another user";
  // The file claims the expected user, but the process serving it (this one) runs as root.
  auto server = Serve(0);
  // With the file's owner matching, only the check on the process at the other end can turn this
  // server down.
  ASSERT_EQ(chown(SocketPath(0).c_str(), kOtherUser, kOtherUser), 0);
  auto client = MakeClient(kOtherUser);
  client->Initialize(kAppId, "Playing");
  EXPECT_FALSE(client->IsConnected());
  client.reset();
  ASSERT_TRUE(server->Settle());
  // Checks frames and not connections: the user behind a socket is known only once connected, so a
  // connection may happen, but nothing may be written to it.
  EXPECT_TRUE(server->Frames().empty());
}

TEST_F(DiscordClientTest, GuestActivitiesNeedTheGuestsOwnApplicationId) {
  auto server = Serve(0);
  auto client = MakeClient();
  client->Initialize(kAppId, "Playing");
  ASSERT_EQ(server->WaitForFrames(2).size(), 2u);

  Activity racing;
  racing.state = "Racing";
  // Nothing is sent here: the next frame on the wire is the guest client's handshake.
  client->SetActivity(racing);

  client->SetClient("555");
  // The count runs on across connections: two frames from the start, two more from the
  // reconnection under the guest's id.
  auto frames = server->WaitForFrames(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2], Handshake("555"));
  // A new id starts with the startup activity again. The racing activity set earlier was dropped,
  // not kept for later.
  EXPECT_EQ(frames[3], SetActivity(kStartupActivity));

  client->SetActivity(racing);
  frames = server->WaitForFrames(5);
  ASSERT_EQ(frames.size(), 5u);
  // The guest's activity is sent with just the fields it set, so it has no start time, unlike the
  // startup activity.
  EXPECT_EQ(frames[4], SetActivity(R"({"state":"Racing","instance":false})"));

  // The same id again sends nothing: the next frame is the handshake of the reset.
  client->SetClient("555");

  // Reset leaves the guest's id and connects again under the one given to Initialize, which adds
  // the sixth and seventh frames.
  client->Reset();
  frames = server->WaitForFrames(7);
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(frames[5], Handshake(kAppId));
  EXPECT_EQ(frames[6], SetActivity(kStartupActivity));
}

TEST_F(DiscordClientTest, InvalidGuestApplicationIdIsLoggedAndIgnored) {
  auto server = Serve(0);
  auto client = MakeClient();
  client->Initialize(kAppId, "Playing");
  // Capturing starts after Initialize, so the exact comparison covers only what SetClient prints.
  testing::internal::CaptureStderr();
  client->SetClient("not-a-number");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[runtime] Ignoring invalid Discord client ID from /dev/dolphin\n");
  EXPECT_TRUE(client->IsConnected());
  // Nothing was sent for the refused id: the next frame on the wire is the handshake for a good one.
  client->SetClient("555");
  const auto frames = server->WaitForFrames(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2], Handshake("555"));
}

TEST_F(DiscordClientTest, NoAttemptWithinOneSecondOfAFailedConnection) {
  auto client = MakeClient();
  client->Initialize(kAppId, "Playing");
  EXPECT_FALSE(client->IsConnected());

  // The server appears only after the failed attempt. From here on a connection would succeed, so
  // the zero below is due to the hold-off alone.
  auto server = Serve(0);
  now_ += 999ms;
  client->Reset();
  ASSERT_TRUE(server->Settle());
  EXPECT_EQ(server->Connections(), 0);

  // This makes exactly 1000 ms since the failure, and the limit is inclusive: the attempt is
  // allowed at one second, not only after it.
  now_ += 1ms;
  client->Reset();
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(server->WaitForFrames(2).size(), 2u);
}

// On the fake clock the attempts that go through are at 0, 1, 3 and 7 seconds, with the wait
// doubling from 1 to 2 to 4. Those refused at 2 and 6 seconds do not push the next one back. The
// fake clock stands still during the real 150 ms timeouts, so they do not count towards the waits.
TEST_F(DiscordClientTest, ClientThatNeverAnswersIsRetriedLessAndLessOften) {
  auto server = Serve(0, HandshakeReply::Silent);
  // Each attempt waits the whole timeout for a reply that never comes.
  auto client = MakeClient(geteuid(), 150ms);
  // A failed attempt closes its connection, so the server settles after each one.
  const auto attempt = [&] {
    client->Reset();
    EXPECT_TRUE(server->Settle());
    return server->Connections();
  };
  client->Initialize(kAppId, "Playing");
  EXPECT_FALSE(client->IsConnected());
  ASSERT_TRUE(server->Settle());
  EXPECT_EQ(server->Connections(), 1);

  now_ += 1s;
  EXPECT_EQ(attempt(), 2);  // first failure: the plain one-second hold-off
  now_ += 1s;
  EXPECT_EQ(attempt(), 2);  // second: two seconds
  now_ += 1s;
  EXPECT_EQ(attempt(), 3);
  now_ += 3s;
  EXPECT_EQ(attempt(), 3);  // third: four seconds
  now_ += 1s;
  EXPECT_EQ(attempt(), 4);
}

TEST_F(DiscordClientTest, ReplyWithoutReadyMarkerIsAFailure) {
  auto server = Serve(0, HandshakeReply::NotReady);
  auto client = MakeClient();
  client->Initialize(kAppId, "Playing");
  EXPECT_FALSE(client->IsConnected());
  const auto frames = server->WaitForFrames(1);
  // One frame and no more: the startup activity must not follow a handshake that was not answered
  // as ready.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], Handshake(kAppId));
}

TEST_F(DiscordClientTest, ShutdownClosesWithoutSending) {
  auto server = Serve(0);
  auto client = MakeClient();
  client->Initialize(kAppId, "Playing");
  // Both startup frames must have arrived before the shutdown. Otherwise a late one could not be
  // told from something sent while closing, and the final count of two would prove nothing.
  ASSERT_EQ(server->WaitForFrames(2).size(), 2u);
  client->Shutdown();
  EXPECT_FALSE(client->IsConnected());
  ASSERT_TRUE(server->Settle());
  EXPECT_EQ(server->Frames().size(), 2u);
}
}  // namespace
