// A fixture over the fake SDK: a fresh fake per test and the session brought to login, lobby and peer.
#include "session_fixture.h"

#include <utility>

namespace quenbrisk_eos::testing {

// Brings a session to a chosen stage in steps that build on each other: login, then a lobby, then
// a selected peer. Each step asserts its own result, and callers wrap it in
// ASSERT_NO_FATAL_FAILURE because a failed assertion only returns from the helper.
void SessionTest::SetUp() { eos_fake::Reset(); }

void SessionTest::TearDown() { qnbr_eos_destroy(session); }

qnbr_eos_bridge* SessionTest::Create(int forceRelay) {
  return qnbr_eos_create("product", "sandbox", "deployment", "client", "secret", "/tmp/unused-cache", "Player",
                         forceRelay);
}

// Clears the member as it destroys, so TearDown does not destroy the same session twice.
void SessionTest::EndSession() { qnbr_eos_destroy(std::exchange(session, nullptr)); }

void SessionTest::Tick(int count) {
  for (int tick = 0; tick < count; ++tick)
    qnbr_eos_tick(session);
}

bool SessionTest::TickUntil(int (*ready)(const qnbr_eos_bridge*)) {
  // Readiness is tested before each tick, so a ready session is not ticked; the return tests once
  // more after the twentieth.
  for (int tick = 0; tick < 20 && !ready(session); ++tick)
    qnbr_eos_tick(session);
  return ready(session) != 0;
}

void SessionTest::LogIn() {
  session = Create();
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(TickUntil(qnbr_eos_login_ready)) << Error();
}

void SessionTest::Host() {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  qnbr_eos_host(session);
  ASSERT_TRUE(TickUntil(qnbr_eos_room_ready)) << Error();
}

void SessionTest::HostWithPeer() {
  ASSERT_NO_FATAL_FAILURE(Host());
  eos_fake::peer::JoinLobby(qnbr_eos_room_id(session));
  // Lets the session process the peer's arrival before selecting it.
  Tick();
  ASSERT_EQ(qnbr_eos_select_peer(session), 1) << Error();
}

void SessionTest::JoinPeersLobby() {
  // The peer hosts first because joining needs its lobby id.
  peersLobby = eos_fake::peer::HostLobby();
  ASSERT_NO_FATAL_FAILURE(LogIn());
  qnbr_eos_join(session, peersLobby.c_str(), eos_fake::kPeerUser);
  ASSERT_TRUE(TickUntil(qnbr_eos_room_ready)) << Error();
}

void SessionTest::GuestWithPeer() {
  ASSERT_NO_FATAL_FAILURE(JoinPeersLobby());
  ASSERT_EQ(qnbr_eos_select_peer(session), 1) << Error();
}

}  // namespace quenbrisk_eos::testing
