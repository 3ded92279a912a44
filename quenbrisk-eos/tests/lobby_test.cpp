// The lobby: the host's two-member lobby, the guest's join with the owner check, member notices.
#include <string>
#include <utility>

#include "support/session_fixture.h"

namespace quenbrisk_eos::testing {
namespace {

// Drives sessions through the C interface against the scripted fake SDK and checks what hosting,
// joining and member notices leave behind. Host and join calls only start work; ticks complete it,
// and the tests then read the room id, the ready flag, the error text and the fake's call counts.
// A forced result must be in place before the request it should affect. The fake's state is
// process-wide, so tests that loop over cases reset it before each case and end the session after
// it.
constexpr char kLeft[] = "A player left the EOS lobby.";
// One text covers two refusals: an owner who is not the invited host, and an owner who is the
// session's own user, as when two windows share one device identity.
constexpr char kOwnerRefused[] = "Lobby owner differs from invitation, or both windows use the same device identity.";

TEST_F(SessionTest, TheHostCreatesAPublicLobbyForTwo) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_STREQ(qnbr_eos_room_id(session), "");
  qnbr_eos_host(session);
  // Hosting only starts the request. The ready flag and the lobby id appear when its completion
  // runs on the next tick.
  EXPECT_EQ(qnbr_eos_room_ready(session), 0);
  Tick();
  EXPECT_EQ(qnbr_eos_room_ready(session), 1);
  EXPECT_STRNE(qnbr_eos_room_id(session), "");
  const eos_fake::CreateLobbyRecord& lobby = eos_fake::LastCreateLobby();
  EXPECT_EQ(lobby.localUser, eos_fake::kDeviceUser);
  EXPECT_EQ(lobby.maxMembers, 2u);
  EXPECT_EQ(lobby.bucketId, "QuenbriskV1");
  // The fake's record starts these five flags at the opposite values, so a record that no create
  // call filled in cannot pass.
  EXPECT_EQ(lobby.presence, EOS_FALSE);
  EXPECT_EQ(lobby.invites, EOS_FALSE);
  EXPECT_EQ(lobby.hostMigrationDisabled, EOS_TRUE);
  EXPECT_EQ(lobby.joinById, EOS_FALSE);
  EXPECT_EQ(lobby.rejoinNeedsInvite, EOS_TRUE);
}

TEST_F(SessionTest, ASecondHostIsRefusedAndTheFirstLobbyStays) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  qnbr_eos_host(session);
  qnbr_eos_host(session);  // before the first creation completed
  EXPECT_EQ(Error(), "The session already has a lobby.");
  ASSERT_TRUE(TickUntil(qnbr_eos_room_ready));
  const std::string room = qnbr_eos_room_id(session);
  qnbr_eos_host(session);
  Tick();
  // Three host calls reach the SDK as one creation, because a refusal comes before any SDK request
  // is made.
  EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_CreateLobby"), 1);
  EXPECT_EQ(qnbr_eos_room_id(session), room);
  EXPECT_EQ(Error(), "The session already has a lobby.");
}

// A session holds one lobby: a host or a join, while the first is under way or after it succeeded, is refused
// and changes nothing; the first lobby is still the one destroyed or left at the end.
TEST_F(SessionTest, ASecondLobbyHostedOrJoinedIsRefusedAndTheFirstStays) {
  // Eight runs: host or join first, host or join second, and the second either at once or after
  // the first lobby is ready.
  for (const bool firstHosts : {true, false}) {
    for (const bool secondHosts : {true, false}) {
      for (const bool early : {true, false}) {
        SCOPED_TRACE(std::string(firstHosts ? "host" : "join") + " then " + (secondHosts ? "host" : "join") +
                     (early ? " at once" : " once it is ready"));
        // Starts the call counts again, so the totals below belong to this run alone.
        eos_fake::Reset();
        // Both lobbies belong to the peer, so a second join would pass the owner check. Only the
        // lobby the session already has can be the reason for refusing it.
        const std::string peers = eos_fake::peer::HostLobby();
        const std::string another = eos_fake::OpenLobby(eos_fake::kPeerUser);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        // Hosting ignores `lobby`; only a join needs an id to look for.
        const auto take = [&](bool hosts, const std::string& lobby) {
          if (hosts)
            qnbr_eos_host(session);
          else
            qnbr_eos_join(session, lobby.c_str(), eos_fake::kPeerUser);
        };
        take(firstHosts, peers);
        if (!early) {
          ASSERT_TRUE(TickUntil(qnbr_eos_room_ready)) << Error();
        }
        take(secondHosts, another);
        EXPECT_EQ(Error(), "The session already has a lobby.");
        // In the early runs the first request is still open when the second is refused, and it
        // must complete all the same.
        ASSERT_TRUE(TickUntil(qnbr_eos_room_ready));
        // The extra ticks give a wrongly accepted second request time to complete and show up in
        // the room id and the counts.
        Tick(3);
        const std::string room = qnbr_eos_room_id(session);
        EXPECT_NE(room, another);
        // A host gets a new id that matches neither scripted lobby, while a guest ends up in
        // exactly the lobby it asked for first.
        EXPECT_TRUE(firstHosts ? room != peers : room == peers) << room;
        EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_CreateLobby"), firstHosts ? 1 : 0);
        EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_CreateLobbySearch"), firstHosts ? 0 : 1);
        EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_JoinLobby"), firstHosts ? 0 : 1);
        EndSession();
        // The way out shows which role the session kept: a host destroys its lobby once, a guest
        // leaves it once.
        EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_DestroyLobby"), firstHosts ? 1 : 0);
        EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_LeaveLobby"), firstHosts ? 0 : 1);
        EXPECT_EQ(eos_fake::LiveHandles(), 0);
      }
    }
  }
}

TEST_F(SessionTest, AHostAfterAFailedCreationTriesAgain) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  eos_fake::ForceResult("EOS_Lobby_CreateLobby", EOS_LimitExceeded);
  qnbr_eos_host(session);
  Tick();
  ASSERT_EQ(Error(), "Create lobby: EOS_LimitExceeded");
  eos_fake::ClearResult("EOS_Lobby_CreateLobby");
  // A failed creation must give up the session's claim on a lobby, or this call would be refused
  // because the session already has one.
  qnbr_eos_host(session);
  EXPECT_TRUE(TickUntil(qnbr_eos_room_ready)) << Error();
}

// A failed creation does not make the session a host: the lobby it joins afterwards is the other player's, and
// the end leaves it instead of destroying it.
TEST_F(SessionTest, AJoinAfterAFailedCreationLeavesTheJoinedLobbyAtTheEnd) {
  peersLobby = eos_fake::peer::HostLobby();
  ASSERT_NO_FATAL_FAILURE(LogIn());
  // This stays forced to the end of the test. The join is not affected, since it makes no create
  // call.
  eos_fake::ForceResult("EOS_Lobby_CreateLobby", EOS_LimitExceeded);
  qnbr_eos_host(session);
  Tick();
  ASSERT_EQ(Error(), "Create lobby: EOS_LimitExceeded");
  qnbr_eos_join(session, peersLobby.c_str(), eos_fake::kPeerUser);
  ASSERT_TRUE(TickUntil(qnbr_eos_room_ready)) << Error();
  EXPECT_EQ(qnbr_eos_room_id(session), peersLobby);
  EndSession();
  EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_LeaveLobby"), 1);
  EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_DestroyLobby"), 0);
}

TEST_F(SessionTest, TheGuestJoinsTheLobbyOfTheExpectedHost) {
  ASSERT_NO_FATAL_FAILURE(JoinPeersLobby());
  EXPECT_EQ(qnbr_eos_room_id(session), peersLobby);
  EXPECT_EQ(Error(), "");
}

// A join tried again after a failed search releases the first search instead of leaking it.
TEST_F(SessionTest, AJoinTriedAgainReleasesTheEarlierSearch) {
  peersLobby = eos_fake::peer::HostLobby();
  ASSERT_NO_FATAL_FAILURE(LogIn());
  qnbr_eos_join(session, "no-such-lobby", eos_fake::kPeerUser);
  Tick();
  ASSERT_EQ(Error(), "Find lobby: EOS_NotFound");
  qnbr_eos_join(session, peersLobby.c_str(), eos_fake::kPeerUser);
  ASSERT_TRUE(TickUntil(qnbr_eos_room_ready));
  EXPECT_EQ(eos_fake::LiveHandles(), 2);  // the second search and the details of its result
  EndSession();
  // Both handles outlive the join, and the end of the session is what releases them.
  EXPECT_EQ(eos_fake::LiveHandles(), 0);
}

TEST_F(SessionTest, TheGuestRefusesALobbyNotOwnedByTheExpectedHost) {
  struct Case {
    const char* owner;
    const char* expectedHost;
    bool ownerUnreadable;
  };
  // In the second row owner and expected host are equal, so comparing the two would let it
  // through. It is refused because that owner is the session's own user.
  const Case cases[] = {
      {eos_fake::kOtherUser, eos_fake::kPeerUser, false},
      {eos_fake::kDeviceUser, eos_fake::kDeviceUser, false},
      // An owner that cannot be read never matches, not even an invitation without a host.
      {eos_fake::kPeerUser, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    eos_fake::Reset();
    // Must follow Reset, which drops every forced result.
    if (c.ownerUnreadable)
      eos_fake::ForceResult("EOS_LobbyDetails_GetLobbyOwner", EOS_NotFound);
    std::string lobby = eos_fake::OpenLobby(c.owner);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    qnbr_eos_join(session, lobby.c_str(), c.expectedHost);
    Tick(3);
    EXPECT_EQ(Error(), kOwnerRefused);
    // The owner is checked on the search result, before the SDK is asked to join, so a refused
    // guest never becomes a member of the lobby.
    EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_JoinLobby"), 0);
    EXPECT_EQ(qnbr_eos_room_ready(session), 0);
    EndSession();
  }
}

TEST_F(SessionTest, LobbyFailuresAreRecordedWithTheSdkResult) {
  struct Case {
    const char* call;  // forced to EOS_LimitExceeded; null: nothing forced
    bool host;
    const char* lobbyId;  // null: the peer's lobby
    const char* error;
  };
  // After the creation, the rows follow a join step by step: create the search, set the id, find,
  // copy the result, join. The text before the colon names the step that failed and the text after
  // it is the SDK's result, so a failing find gives "Find lobby: EOS_LimitExceeded".
  const Case cases[] = {
      {"EOS_Lobby_CreateLobby", true, nullptr, "Create lobby: EOS_LimitExceeded"},
      {"EOS_Lobby_CreateLobbySearch", false, nullptr, "Create lobby search: EOS_LimitExceeded"},
      {"EOS_LobbySearch_SetLobbyId", false, nullptr, "Set lobby ID: EOS_LimitExceeded"},
      {"EOS_LobbySearch_Find", false, nullptr, "Find lobby: EOS_LimitExceeded"},
      {nullptr, false, "no-such-lobby", "Find lobby: EOS_NotFound"},
      {"EOS_LobbySearch_CopySearchResultByIndex", false, nullptr, "Lobby unavailable: EOS_LimitExceeded"},
      {"EOS_Lobby_JoinLobby", false, nullptr, "Join lobby: EOS_LimitExceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    eos_fake::Reset();
    std::string lobby = c.lobbyId ? c.lobbyId : eos_fake::peer::HostLobby();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    if (c.call)
      eos_fake::ForceResult(c.call, EOS_LimitExceeded);
    if (c.host)
      qnbr_eos_host(session);
    else
      qnbr_eos_join(session, lobby.c_str(), eos_fake::kPeerUser);
    Tick(3);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(qnbr_eos_room_ready(session), 0);
    // This matters most for the last row: the lobby was found and its owner accepted, yet a failed
    // join must not leave its id behind as the room.
    EXPECT_STREQ(qnbr_eos_room_id(session), "");
    EndSession();
  }
}

TEST_F(SessionTest, OnlyLeavingMembersOfTheSessionsLobbyAreAnError) {
  struct Case {
    bool sessionLobby;
    const char* user;
    EOS_ELobbyMemberStatus status;
    const char* error;
  };
  // The first five rows are errors, and the fifth shows that the session's own departure counts
  // like the peer's. Each later row changes one thing that makes the notice harmless: another
  // lobby, a user who is neither the peer nor the session's own, or a status that is not a
  // departure.
  const Case cases[] = {
      {true, eos_fake::kPeerUser, EOS_LMS_KICKED, kLeft},
      {true, eos_fake::kPeerUser, EOS_LMS_LEFT, kLeft},
      {true, eos_fake::kPeerUser, EOS_LMS_DISCONNECTED, kLeft},
      {true, eos_fake::kPeerUser, EOS_LMS_CLOSED, kLeft},
      {true, eos_fake::kDeviceUser, EOS_LMS_LEFT, kLeft},
      {false, eos_fake::kPeerUser, EOS_LMS_KICKED, ""},
      {true, eos_fake::kOtherUser, EOS_LMS_LEFT, ""},
      {true, eos_fake::kPeerUser, EOS_LMS_JOINED, ""},
      {true, eos_fake::kPeerUser, EOS_LMS_PROMOTED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.user << " status " << c.status << " own lobby " << c.sessionLobby);
    eos_fake::Reset();
    ASSERT_NO_FATAL_FAILURE(HostWithPeer());
    std::string room = qnbr_eos_room_id(session);
    // The foreign id is the session's own id with one character added, so comparing only the
    // beginning of the ids would fail this case.
    eos_fake::NotifyMemberStatus(c.sessionLobby ? room : room + "x", c.user, c.status);
    Tick();
    EXPECT_EQ(Error(), c.error);
    EndSession();
  }
}

}  // namespace
}  // namespace quenbrisk_eos::testing
