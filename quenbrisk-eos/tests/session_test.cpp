// Creating the one session of the process: the SDK start, the P2P settings and the setup failures.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/session_fixture.h"

namespace quenbrisk_eos::testing {
namespace {

// Drives the bridge's C interface against a fake SDK and checks the returned session, its error
// text and what the fake recorded of the calls. Failures are staged with eos_fake::ForceResult
// before the session is created. Only one session can exist at a time, so a test that needs
// several ends one before it creates the next, and the fixture destroys whichever is still in the
// session member.
TEST_F(SessionTest, ASecondCreateReturnsNullAndLeavesTheFirstUntouched) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_EQ(Create(), nullptr);
  // Still one start after two creates: the second was refused before it reached the SDK, and it
  // must not shut down the SDK the first still uses.
  EXPECT_EQ(eos_fake::CallCount("EOS_Initialize"), 1);
  EXPECT_EQ(eos_fake::CallCount("EOS_Shutdown"), 0);
  qnbr_eos_host(session);
  EXPECT_TRUE(TickUntil(qnbr_eos_room_ready));
  EXPECT_EQ(Error(), "");
}

TEST_F(SessionTest, ASessionCanBeCreatedAgainAfterDestroy) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EndSession();
  session = Create();
  EXPECT_NE(session, nullptr);
}

TEST_F(SessionTest, ASdkThatDoesNotStartGivesNullAndLeavesNoSession) {
  eos_fake::ForceResult("EOS_Initialize", EOS_NotFound);
  EXPECT_EQ(Create(), nullptr);
  // The forced result would otherwise fail the next create as well, hiding whether the failed one
  // left a session behind.
  eos_fake::ClearResult("EOS_Initialize");
  session = Create();
  EXPECT_NE(session, nullptr);
}

TEST_F(SessionTest, AMissingPlatformGivesNullAndShutsTheSdkDown) {
  eos_fake::ForceResult("EOS_Platform_Create", EOS_NotFound);
  EXPECT_EQ(Create(), nullptr);
  // The SDK had already started when the platform failed, so that start needs its matching
  // shutdown.
  EXPECT_EQ(eos_fake::CallCount("EOS_Shutdown"), 1);
  eos_fake::ClearResult("EOS_Platform_Create");
  session = Create();
  EXPECT_NE(session, nullptr);
}

TEST_F(SessionTest, TheSdkStartsWithTheCallersProductSettings) {
  // Called directly rather than through Create so that every text is distinct and the cache folder
  // is known; two swapped arguments would show up below.
  session = qnbr_eos_create("product", "sandbox", "deployment", "client", "secret", "cache", "Player", 0);
  ASSERT_NE(session, nullptr);
  const eos_fake::StartRecord& start = eos_fake::Start();
  EXPECT_EQ(start.productName, "Quenbrisk");
  EXPECT_EQ(start.productVersion, "0.3.0-eos-preview");
  EXPECT_FALSE(start.customAllocators);
  EXPECT_EQ(start.productId, "product");
  EXPECT_EQ(start.sandboxId, "sandbox");
  EXPECT_EQ(start.deploymentId, "deployment");
  EXPECT_EQ(start.clientId, "client");
  EXPECT_EQ(start.clientSecret, "secret");
  EXPECT_EQ(start.cacheDirectory, "cache");
  EXPECT_EQ(start.flags, std::uint64_t{EOS_PF_DISABLE_OVERLAY});
  EXPECT_EQ(start.isServer, EOS_FALSE);
  EXPECT_EQ(start.deviceModel, "Quenbrisk Linux PC");
}

TEST_F(SessionTest, RelaysAreForcedOnlyWhenAsked) {
  // The 7 shows that a nonzero value other than 1 also asks for forced relays.
  for (auto [forceRelay, expected] : {std::pair{0, EOS_RC_AllowRelays}, std::pair{7, EOS_RC_ForceRelays}}) {
    session = Create(forceRelay);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(eos_fake::LastRelayControl(), expected);
    EndSession();
  }
}

TEST_F(SessionTest, PacketQueuesHoldEightMebibytesEachWay) {
  session = Create();
  // 8 * 1024 * 1024 = 8388608 bytes.
  EXPECT_EQ(eos_fake::IncomingQueueBytes(), 8'388'608u);
  EXPECT_EQ(eos_fake::OutgoingQueueBytes(), 8'388'608u);
}

TEST_F(SessionTest, SetupFailuresLeaveAnErrorTextAndTheLoginGoesOn) {
  struct Case {
    const char* call;
    const char* error;
  };
  const Case cases[] = {
      {"EOS_P2P_SetRelayControl", "Set relay mode: EOS_LimitExceeded"},
      {"EOS_P2P_SetPortRange", "Set P2P port: EOS_LimitExceeded"},
      {"EOS_P2P_SetPacketQueueSize", "Set packet queues: EOS_LimitExceeded"},
      {"EOS_Connect_AddNotifyAuthExpiration", "EOS identity/lobby notifications could not be registered."},
      {"EOS_Lobby_AddNotifyLobbyMemberStatusReceived", "EOS identity/lobby notifications could not be registered."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    eos_fake::Reset();
    eos_fake::ForceResult(c.call, EOS_LimitExceeded);
    session = Create();
    ASSERT_NE(session, nullptr);
    // Read before the first tick, so the text can only come from the setup inside the create call.
    EXPECT_EQ(Error(), c.error);
    EXPECT_TRUE(TickUntil(qnbr_eos_login_ready));
    EndSession();
  }
}

TEST_F(SessionTest, OptionStructuresCarryTheirVersions) {
  // An unregistered user makes the login go through EOS_Connect_CreateUser, whose version the
  // table below expects.
  eos_fake::SetUserRegistered(false);
  // Both roles are needed: the guest searches for, joins and leaves a lobby, while the host
  // creates and destroys one.
  ASSERT_NO_FATAL_FAILURE(GuestWithPeer());
  EndSession();
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  char buffer[16];
  ASSERT_EQ(qnbr_eos_send(session, "x", 1), 1);
  Tick();
  ASSERT_EQ(qnbr_eos_receive(session, buffer, sizeof buffer), 1);
  // Ended before the versions are read, because the table includes the calls that give up a lobby.
  EndSession();

  const std::vector<std::pair<const char*, int>> versions = {
      {"EOS_Initialize", 5},
      {"EOS_Platform_Create", 15},
      {"EOS_P2P_SetRelayControl", 1},
      {"EOS_P2P_SetPortRange", 1},
      {"EOS_P2P_SetPacketQueueSize", 1},
      {"EOS_Connect_AddNotifyAuthExpiration", 1},
      {"EOS_Lobby_AddNotifyLobbyMemberStatusReceived", 1},
      {"EOS_Connect_CreateDeviceId", 1},
      {"EOS_Connect_Login", 2},
      {"EOS_Connect_Credentials", 1},
      {"EOS_Connect_UserLoginInfo", 2},
      {"EOS_Connect_CreateUser", 1},
      {"EOS_Lobby_CreateLobby", 10},
      {"EOS_Lobby_CreateLobbySearch", 1},
      {"EOS_LobbySearch_SetLobbyId", 1},
      {"EOS_LobbySearch_Find", 1},
      {"EOS_LobbySearch_CopySearchResultByIndex", 1},
      {"EOS_LobbyDetails_GetLobbyOwner", 1},
      {"EOS_Lobby_JoinLobby", 5},
      {"EOS_Lobby_CopyLobbyDetailsHandle", 1},
      {"EOS_LobbyDetails_GetMemberCount", 1},
      {"EOS_LobbyDetails_GetMemberByIndex", 1},
      {"EOS_P2P_AddNotifyPeerConnectionRequest", 1},
      {"EOS_P2P_AddNotifyPeerConnectionEstablished", 1},
      {"EOS_P2P_AddNotifyPeerConnectionClosed", 1},
      {"EOS_P2P_AcceptConnection", 1},
      {"EOS_P2P_SendPacket", 3},
      {"EOS_P2P_ReceivePacket", 2},
      {"EOS_Lobby_DestroyLobby", 1},
      {"EOS_Lobby_LeaveLobby", 1},
  };
  // Expectations rather than assertions, so one run reports every mismatched call by name.
  for (auto [call, version] : versions)
    EXPECT_EQ(eos_fake::ApiVersionOf(call), version) << call;
}

}  // namespace
}  // namespace quenbrisk_eos::testing
