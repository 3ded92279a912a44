// The session object behind the exports, and how its error text is set.
#pragma once

#include <string>

#include "eos_api.h"

inline constexpr char kSocketName[] = "QuenbriskV1";

struct qnbr_eos_bridge {
  EOS_HPlatform platform = nullptr;
  EOS_HConnect connect = nullptr;
  EOS_HLobby lobby = nullptr;
  EOS_HP2P p2p = nullptr;
  EOS_ProductUserId localUser = nullptr;
  EOS_ProductUserId peer = nullptr;
  EOS_HLobbySearch lobbySearch = nullptr;
  EOS_HLobbyDetails lobbyDetails = nullptr;
  EOS_NotificationId authExpiration = 0;
  EOS_NotificationId connectionRequest = 0;
  EOS_NotificationId connectionEstablished = 0;
  EOS_NotificationId connectionClosed = 0;
  EOS_NotificationId memberStatus = 0;
  EOS_P2P_SocketId socketId{};
  std::string displayName;
  std::string lobbyId;
  std::string expectedHost;
  std::string error;
  int loginReady = 0;
  int roomReady = 0;
  int networkType = 0;
  bool host = false;  // the session created its lobby (a creation that failed leaves it clear)
  bool creatingLobby = false;  // from qnbr_eos_host until the creation's callback
  bool joiningLobby = false;   // from qnbr_eos_join's search until the join's callback, or its failure
  bool shuttingDown = false;
  bool lobbyExitDone = false;

  // The error becomes the operation's name, ": " and the SDK's text of the result; the newest error wins.
  void fail(const char* operation, EOS_EResult result);
  // True on success; a failure is recorded as by fail.
  bool succeeded(const char* operation, EOS_EResult result);
};

namespace quenbrisk_eos {

using Bridge = qnbr_eos_bridge;

// A caller's text, with null read as empty.
inline std::string TextOrEmpty(const char* text) { return text ? text : ""; }

inline Bridge& BridgeOf(void* clientData) { return *static_cast<Bridge*>(clientData); }

}  // namespace quenbrisk_eos
