// The peer and its channel: choosing the other member, the connection notices, packet limits and filtering, and
// the exchange with the scripted peer in order.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/session_fixture.h"

namespace quenbrisk_eos::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Exercises the step from a shared lobby to a packet channel with its other member. Once a member
// has joined, qnbr_eos_select_peer picks it, registers the connection notices and accepts the
// connection; until then a send answers -1. Incoming packets are queued by a tick and taken one
// per receive call. Received reads into a 1170-byte buffer and trims it to the result, so 0 and -1
// both give empty bytes and callers tell them apart through `result`.
Bytes Received(qnbr_eos_bridge* session, int* result) {
  Bytes buffer(1170);
  *result = qnbr_eos_receive(session, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  buffer.resize(*result > 0 ? *result : 0);
  return buffer;
}

TEST_F(SessionTest, NoPeerWhileTheHostIsAlone) {
  ASSERT_NO_FATAL_FAILURE(Host());
  // Being alone is a normal state to poll in, so the answer is 0 without an error.
  EXPECT_EQ(qnbr_eos_select_peer(session), 0);
  EXPECT_EQ(Error(), "");
  // The lobby details copied to read the members must be released even when no peer is found.
  EXPECT_EQ(eos_fake::LiveHandles(), 0);
}

TEST_F(SessionTest, TheHostChoosesTheMemberThatJoined) {
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  // The fixture has already chosen the peer, so this call answers from what the session keeps. The
  // counts below stay at one because nothing is read or accepted again.
  EXPECT_EQ(qnbr_eos_select_peer(session), 1);
  EXPECT_EQ(eos_fake::CallCount("EOS_P2P_AcceptConnection"), 1);
  EXPECT_EQ(eos_fake::CallCount("EOS_Lobby_CopyLobbyDetailsHandle"), 1);
  EXPECT_EQ(eos_fake::LiveHandles(), 0);
  EXPECT_EQ(Error(), "");
}

TEST_F(SessionTest, UnreadableMembersAreAnError) {
  ASSERT_NO_FATAL_FAILURE(Host());
  eos_fake::ForceResult("EOS_Lobby_CopyLobbyDetailsHandle", EOS_LimitExceeded);
  EXPECT_EQ(qnbr_eos_select_peer(session), 0);
  EXPECT_EQ(Error(), "Read lobby members: EOS_LimitExceeded");
}

// The refused member is not kept as the peer: polling again answers 0 again and nothing can be sent to it.
TEST_F(SessionTest, TheGuestRefusesAPeerOtherThanTheExpectedHost) {
  ASSERT_NO_FATAL_FAILURE(JoinPeersLobby());
  // The expected host is still a member, so the stranger's presence alone causes the refusal.
  eos_fake::AddMember(peersLobby, eos_fake::kOtherUser);
  Tick();
  for (int poll = 0; poll < 2; ++poll) {
    EXPECT_EQ(qnbr_eos_select_peer(session), 0);
    EXPECT_EQ(Error(), "Unexpected peer in lobby.");
  }
  EXPECT_EQ(qnbr_eos_send(session, "x", 1), -1);
  // The refusal comes before any notice is registered or any connection accepted.
  EXPECT_EQ(eos_fake::CallCount("EOS_P2P_AddNotifyPeerConnectionRequest"), 0);
  EXPECT_EQ(eos_fake::CallCount("EOS_P2P_AcceptConnection"), 0);
}

// A peer whose notices could not be registered is not chosen, and what was registered is removed again.
TEST_F(SessionTest, UnregisteredConnectionNoticesLeaveNoPeer) {
  ASSERT_NO_FATAL_FAILURE(Host());
  eos_fake::peer::JoinLobby(qnbr_eos_room_id(session));
  Tick();
  // Only the closed notice fails, so the request and established notices do get registered and
  // have to be undone.
  eos_fake::ForceResult("EOS_P2P_AddNotifyPeerConnectionClosed", EOS_LimitExceeded);
  for (int poll = 1; poll <= 2; ++poll) {
    EXPECT_EQ(qnbr_eos_select_peer(session), 0);
    EXPECT_EQ(Error(), "EOS P2P notifications could not be registered.");
    // Each failed attempt removes its own two registrations. The closed notice never got an id, so
    // there is nothing to remove for it.
    EXPECT_EQ(eos_fake::CallCount("EOS_P2P_RemoveNotifyPeerConnectionRequest"), poll);
    EXPECT_EQ(eos_fake::CallCount("EOS_P2P_RemoveNotifyPeerConnectionEstablished"), poll);
    EXPECT_EQ(eos_fake::CallCount("EOS_P2P_RemoveNotifyPeerConnectionClosed"), 0);
  }
  EXPECT_EQ(qnbr_eos_send(session, "x", 1), -1);
  eos_fake::ClearResult("EOS_P2P_AddNotifyPeerConnectionClosed");
  // The two failed attempts must leave nothing behind that stops a later one from succeeding.
  EXPECT_EQ(qnbr_eos_select_peer(session), 1);
}

TEST_F(SessionTest, AFailedAcceptStillChoosesThePeer) {
  ASSERT_NO_FATAL_FAILURE(Host());
  eos_fake::peer::JoinLobby(qnbr_eos_room_id(session));
  Tick();
  eos_fake::ForceResult("EOS_P2P_AcceptConnection", EOS_LimitExceeded);
  // The answer and the error are separate: 1 says that a peer is chosen, while the error text says
  // that accepting it failed.
  EXPECT_EQ(qnbr_eos_select_peer(session), 1);
  EXPECT_EQ(Error(), "Accept peer: EOS_LimitExceeded");
}

TEST_F(SessionTest, TheEstablishedConnectionGivesTheNetworkType) {
  eos_fake::SetNetworkType(2);
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  // Stays 0 until the established notice arrives, one tick after the connection was accepted.
  EXPECT_EQ(qnbr_eos_network(session), 0);
  Tick();
  EXPECT_EQ(qnbr_eos_network(session), 2);
}

TEST_F(SessionTest, OnlyThePeersRequestsOnTheSessionSocketAreAccepted) {
  struct Case {
    const char* remote;
    const char* socket;
    int accepts;
  };
  const Case cases[] = {
      {eos_fake::kPeerUser, "QuenbriskV1", 1},
      {eos_fake::kOtherUser, "QuenbriskV1", 0},
      {eos_fake::kPeerUser, "QuenbriskV2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.remote << " on " << c.socket);
    eos_fake::Reset();
    ASSERT_NO_FATAL_FAILURE(HostWithPeer());
    eos_fake::RequestConnection(c.remote, c.socket);
    Tick();
    // The 1 is the accept made when the peer was chosen. A request adds another only if both user
    // and socket name match, so the first row gives 1 + 1 = 2 and the others stay at 1.
    EXPECT_EQ(eos_fake::CallCount("EOS_P2P_AcceptConnection"), 1 + c.accepts);
    EndSession();
  }
}

TEST_F(SessionTest, AFailedAcceptOfARequestIsRecorded) {
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  eos_fake::ForceResult("EOS_P2P_AcceptConnection", EOS_LimitExceeded);
  eos_fake::RequestConnection(eos_fake::kPeerUser, "QuenbriskV1");
  Tick();
  // The text differs from the "Accept peer" failure, which belongs to choosing the peer and not to
  // answering a request.
  EXPECT_EQ(Error(), "Accept P2P: EOS_LimitExceeded");
}

TEST_F(SessionTest, OnlyThePeersClosedConnectionIsAnError) {
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  eos_fake::CloseConnection(eos_fake::kOtherUser);
  Tick();
  EXPECT_EQ(Error(), "");
  eos_fake::CloseConnection(eos_fake::kPeerUser);
  Tick();
  EXPECT_EQ(Error(), "EOS peer connection closed.");
}

TEST_F(SessionTest, SendRefusesLengthsOutsideOneTo1170AndKeepsTheError) {
  ASSERT_NO_FATAL_FAILURE(Host());
  // One byte longer than the limit, so the refused length of 1171 still describes real memory.
  const Bytes packet(1171, 0x5a);
  EXPECT_EQ(qnbr_eos_send(session, packet.data(), 1), -1);  // no peer yet
  eos_fake::peer::JoinLobby(qnbr_eos_room_id(session));
  Tick();
  ASSERT_EQ(qnbr_eos_select_peer(session), 1);
  eos_fake::CloseConnection(eos_fake::kPeerUser);
  Tick();
  // This error is set up on purpose, to show that the refused sends below do not replace it.
  ASSERT_EQ(Error(), "EOS peer connection closed.");
  EXPECT_EQ(qnbr_eos_send(session, packet.data(), 0), -1);
  EXPECT_EQ(qnbr_eos_send(session, packet.data(), 1171), -1);
  EXPECT_EQ(qnbr_eos_send(session, nullptr, 1), -1);
  EXPECT_EQ(eos_fake::CallCount("EOS_P2P_SendPacket"), 0);
  EXPECT_EQ(Error(), "EOS peer connection closed.");
  // The closed notice records an error but does not drop the peer, so a packet of exactly the
  // largest length still goes out.
  EXPECT_EQ(qnbr_eos_send(session, packet.data(), 1170), 1);
  EXPECT_EQ(eos_fake::peer::Received().at(0).size(), 1170u);
}

TEST_F(SessionTest, SendIsReliableOrderedOnChannelZeroOfTheSessionSocket) {
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  ASSERT_EQ(qnbr_eos_send(session, "abc", 3), 1);
  const eos_fake::SendRecord& sent = eos_fake::LastSend();
  EXPECT_EQ(sent.remote, eos_fake::kPeerUser);
  EXPECT_EQ(sent.socketName, "QuenbriskV1");
  EXPECT_EQ(sent.channel, 0);
  // Lets the SDK hold a packet sent before the connection is established instead of dropping it.
  EXPECT_EQ(sent.allowDelayedDelivery, EOS_TRUE);
  EXPECT_EQ(sent.reliability, EOS_PR_ReliableOrdered);
  EXPECT_EQ(sent.disableAutoAccept, EOS_FALSE);
}

TEST_F(SessionTest, AFullOutgoingQueueIsZeroAndOtherSendFailuresAreErrors) {
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  eos_fake::ForceResult("EOS_P2P_SendPacket", EOS_LimitExceeded);
  // For a send, EOS_LimitExceeded means a full queue, which is a passing state: the answer is 0
  // and no error is recorded.
  EXPECT_EQ(qnbr_eos_send(session, "abc", 3), 0);
  EXPECT_EQ(Error(), "");
  eos_fake::ForceResult("EOS_P2P_SendPacket", EOS_NotFound);
  EXPECT_EQ(qnbr_eos_send(session, "abc", 3), -1);
  EXPECT_EQ(Error(), "Send P2P packet: EOS_NotFound");
}

TEST_F(SessionTest, ReceiveWithNothingQueuedIsZeroAndOtherFailuresAreErrors) {
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  int result = 0;
  Received(session, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Error(), "");
  // The result that only means a full queue for a send is a real failure for a receive.
  eos_fake::ForceResult("EOS_P2P_ReceivePacket", EOS_LimitExceeded);
  Received(session, &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Error(), "Receive P2P packet: EOS_LimitExceeded");
}

// A null buffer is refused before the SDK is asked: the queued packet stays for the next receive.
TEST_F(SessionTest, ReceiveIntoANullBufferIsAnErrorThatTakesNoPacket) {
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  eos_fake::peer::Send({4, 5});
  Tick();
  // With capacity 0 the null buffer is still an error, not an empty read.
  for (std::uint32_t capacity : {1170u, 0u}) {
    SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
    EXPECT_EQ(qnbr_eos_receive(session, nullptr, capacity), -1);
  }
  EXPECT_EQ(Error(), "");
  int result = 0;
  EXPECT_EQ(Received(session, &result), (Bytes{4, 5}));
}

TEST_F(SessionTest, PacketsNotFromThePeerOnTheSessionChannelAreConsumedAsZero) {
  struct Case {
    const char* sender;
    const char* socket;
    std::uint8_t channel;
  };
  // Each row differs from a valid packet in one respect only: the sender, the channel or the
  // socket name, which is wrong in one row and empty in another.
  const Case cases[] = {
      {eos_fake::kOtherUser, "QuenbriskV1", 0},
      {eos_fake::kPeerUser, "QuenbriskV1", 1},
      {eos_fake::kPeerUser, "QuenbriskV2", 0},
      {eos_fake::kPeerUser, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sender << " on " << c.socket << " channel " << int(c.channel));
    eos_fake::Reset();
    ASSERT_NO_FATAL_FAILURE(HostWithPeer());
    eos_fake::DeliverPacket(c.sender, c.socket, c.channel, {1, 2, 3});
    // Queued after the foreign packet and arriving on the same tick, so the first receive has to
    // meet the foreign one.
    eos_fake::peer::Send({4, 5});
    Tick();
    int result = -2;
    Received(session, &result);
    // The foreign packet is taken off the queue and reported as 0, so a 0 does not prove that the
    // queue is empty. The valid packet comes with the next call.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Received(session, &result), (Bytes{4, 5}));
    EXPECT_EQ(Error(), "");
    EndSession();
  }
}

// Sends a numbered run of packets to the scripted peer, which echoes each on the next tick after its own.
void ExchangeInOrder(qnbr_eos_bridge* session) {
  // Scripted before the sends, so it must arrive ahead of all the echoes.
  eos_fake::peer::Send({0xf0});
  std::vector<Bytes> sent;
  for (std::uint8_t number = 1; number <= 40; ++number) {
    // Packet n is n bytes of value n, so packet 3 is 3, 3, 3. A lost, cut or swapped packet
    // therefore shows in both length and content.
    sent.push_back(Bytes(number, number));
    ASSERT_EQ(qnbr_eos_send(session, sent.back().data(), number), 1);
  }
  // No tick has run yet: the peer gets each packet during the send itself, and only the echoes
  // wait.
  EXPECT_EQ(eos_fake::peer::Received(), sent);
  // This single tick has to queue the peer's own packet and all forty echoes.
  qnbr_eos_tick(session);
  int result = 0;
  EXPECT_EQ(Received(session, &result), (Bytes{0xf0}));
  for (const Bytes& packet : sent)
    EXPECT_EQ(Received(session, &result), packet);
  // After 1 + 40 = 41 packets the next receive must find nothing, which shows that no packet came
  // twice.
  Received(session, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(SessionTest, TheHostAndTheScriptedGuestExchangePacketsInOrder) {
  ASSERT_NO_FATAL_FAILURE(HostWithPeer());
  ExchangeInOrder(session);
  EXPECT_EQ(Error(), "");
}

TEST_F(SessionTest, TheGuestAndTheScriptedHostExchangePacketsInOrder) {
  // The same exchange from the joining side, where the peer is the lobby's owner.
  ASSERT_NO_FATAL_FAILURE(GuestWithPeer());
  ExchangeInOrder(session);
  EXPECT_EQ(Error(), "");
}

}  // namespace
}  // namespace quenbrisk_eos::testing
