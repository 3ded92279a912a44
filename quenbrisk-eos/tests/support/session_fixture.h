// A fixture over the fake SDK: a fresh fake per test and the session brought to login, lobby and peer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_eos_control.h"
#include "quenbrisk_eos.h"

namespace quenbrisk_eos::testing {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  qnbr_eos_bridge* Create(int forceRelay = 0);
  // Destroys the session, so that the next case can create one.
  void EndSession();
  void Tick(int count = 1);
  // Ticks until `ready` holds, at most 20 times; false when it never did.
  bool TickUntil(int (*ready)(const qnbr_eos_bridge*));

  void LogIn();
  // Logged in and the host of a lobby of its own.
  void Host();
  // The host with the scripted peer as the other member, chosen as the peer.
  void HostWithPeer();
  // Logged in and joined to the lobby the scripted peer hosts.
  void JoinPeersLobby();
  // The guest with the scripted peer (the lobby's owner) chosen as the peer.
  void GuestWithPeer();

  std::string Error() const { return qnbr_eos_error(session); }

  qnbr_eos_bridge* session = nullptr;
  std::string peersLobby;
};

}  // namespace quenbrisk_eos::testing
