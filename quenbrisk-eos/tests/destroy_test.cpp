// Tearing the session down: notifications removed, the lobby exit with its bounded wait, handles released.
#include <chrono>
#include <utility>

#include "support/session_fixture.h"

namespace quenbrisk_eos::testing {
namespace {

// Checks session teardown by counting SDK calls, ticks and live handles around EndSession. Fixture
// helpers first bring the session to the wanted state: logged in, hosting or joined as guest.
// Ticks are compared with a count taken just before the end, so those spent on setup do not
// matter. Lobby exits are summed over both SDK calls, so that a wrong or additional one shows.
int LobbyExits() {
  return eos_fake::CallCount("EOS_Lobby_DestroyLobby") + eos_fake::CallCount("EOS_Lobby_LeaveLobby");
}

TEST_F(SessionTest, DestroyingNullDoesNothing) {
  qnbr_eos_destroy(nullptr);
  EXPECT_EQ(eos_fake::CallCount("EOS_Shutdown"), 0);
}

TEST_F(SessionTest, WithoutALobbyDestroyNeitherExitsNorWaits) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  int ticks = eos_fake::Ticks();
  EndSession();
  EXPECT_EQ(LobbyExits(), 0);
  EXPECT_EQ(eos_fake::Ticks(), ticks);
  EXPECT_EQ(eos_fake::CallCount("EOS_Platform_Release"), 1);
  EXPECT_EQ(eos_fake::CallCount("EOS_Shutdown"), 1);
}

TEST_F(SessionTest, TheHostDestroysTheLobbyAndTheGuestLeavesIt) {
  struct Case {
    bool host;
    const char* exit;
  };
  for (const Case& c : {Case{true, "EOS_Lobby_DestroyLobby"}, Case{false, "EOS_Lobby_LeaveLobby"}}) {
    SCOPED_TRACE(c.exit);
    // Clears the counts of the host's round, which would otherwise add to the guest's.
    eos_fake::Reset();
    if (c.host)
      ASSERT_NO_FATAL_FAILURE(HostWithPeer());
    else
      ASSERT_NO_FATAL_FAILURE(GuestWithPeer());
    int ticks = eos_fake::Ticks();
    EndSession();
    EXPECT_EQ(eos_fake::CallCount(c.exit), 1);
    // Together with the count above, a sum of 1 means the other kind of exit was not called.
    EXPECT_EQ(LobbyExits(), 1);
    EXPECT_EQ(eos_fake::Ticks(), ticks + 1);  // the completion comes on the first tick
  }
}

// Each removal has to be called exactly once: a forgotten one counts 0, a repeated one 2.
TEST_F(SessionTest, DestroyRemovesEveryNotificationAndReleasesTheHandles) {
  ASSERT_NO_FATAL_FAILURE(GuestWithPeer());
  EXPECT_EQ(eos_fake::LiveHandles(), 2);  // the lobby search and the lobby details the guest joined
  EndSession();
  EXPECT_EQ(eos_fake::LiveHandles(), 0);
  for (const char* remove :
       {"EOS_Connect_RemoveNotifyAuthExpiration", "EOS_Lobby_RemoveNotifyLobbyMemberStatusReceived",
        "EOS_P2P_RemoveNotifyPeerConnectionRequest", "EOS_P2P_RemoveNotifyPeerConnectionEstablished",
        "EOS_P2P_RemoveNotifyPeerConnectionClosed"})
    EXPECT_EQ(eos_fake::CallCount(remove), 1) << remove;
}

// With no completion coming, only the deadline can end the wait.
TEST_F(SessionTest, ALobbyExitThatNeverCompletesIsAwaitedForThreeSeconds) {
  eos_fake::SetLobbyExitCompletes(false);
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  int ticks = eos_fake::Ticks();
  auto start = std::chrono::steady_clock::now();
  EndSession();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(3));
  // Far above the deadline, so scheduling delays on a busy machine do not fail the test.
  EXPECT_LT(waited, std::chrono::seconds(60));
  // One tick every 5 ms at the most.
  EXPECT_GE(eos_fake::Ticks() - ticks, 1);
  // The nth tick cannot start before 5 × (n − 1) ms, so at most 600 start within 3,000 ms; 601
  // leaves one to spare.
  EXPECT_LE(eos_fake::Ticks() - ticks, 601);
  EXPECT_EQ(eos_fake::CallCount("EOS_Shutdown"), 1);
}

}  // namespace
}  // namespace quenbrisk_eos::testing
