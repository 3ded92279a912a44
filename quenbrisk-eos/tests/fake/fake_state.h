// The fake EOS SDK's one process-wide state, shared by its SDK functions and its test controls.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake_eos_control.h"

struct EOS_ProductUserIdDetails {
  std::string text;
};

struct EOS_LobbySearchHandle {
  std::string lobbyId;
  bool found = false;
};

struct EOS_LobbyDetailsHandle {
  std::string lobbyId;
  EOS_ProductUserId owner = nullptr;
  std::vector<EOS_ProductUserId> members;
};

namespace eos_fake {

struct Lobby {
  EOS_ProductUserId owner = nullptr;
  std::vector<EOS_ProductUserId> members;
};

struct Packet {
  EOS_ProductUserId sender = nullptr;
  std::string socketName;
  std::uint8_t channel = 0;
  std::vector<std::uint8_t> bytes;
};

// Registered notifications of one kind: id -> client data and callback.
template <typename Callback>
struct Notices {
  struct Entry {
    void* clientData;
    Callback callback;
  };
  std::map<EOS_NotificationId, Entry> entries;

  template <typename Info>
  void Notify(Info info) {
    for (auto& [id, entry] : std::map(entries)) {
      info.ClientData = entry.clientData;
      entry.callback(&info);
    }
  }
};

struct State {
  std::map<std::string, EOS_EResult, std::less<>> forced;
  std::map<std::string, int, std::less<>> calls;
  std::map<std::string, int, std::less<>> apiVersions;
  std::vector<std::function<void()>> pending;
  int ticks = 0;
  int liveHandles = 0;

  std::string deviceUser = kDeviceUser;
  bool userRegistered = true;
  bool deviceIdExists = false;
  bool lobbyExitCompletes = true;
  EOS_ENetworkConnectionType networkType = 1;
  std::string lastDisplayName;

  EOS_NotificationId nextNotification = 1;
  Notices<EOS_Connect_OnAuthExpirationCallback> authExpiration;
  Notices<EOS_Lobby_OnLobbyMemberStatusReceivedCallback> memberStatus;
  Notices<EOS_P2P_OnIncomingConnectionRequestCallback> connectionRequest;
  Notices<EOS_P2P_OnPeerConnectionEstablishedCallback> connectionEstablished;
  Notices<EOS_P2P_OnRemoteConnectionClosedCallback> connectionClosed;

  std::map<std::string, Lobby> lobbies;
  int nextLobby = 1;
  std::deque<Packet> incoming;
  std::vector<std::vector<std::uint8_t>> peerReceived;
  SendRecord lastSend;
  StartRecord start;
  std::set<EOS_HLobbySearch> liveSearches;
  EOS_ERelayControl relayControl{};
  std::uint64_t incomingQueueBytes = 0;
  std::uint64_t outgoingQueueBytes = 0;
  CreateLobbyRecord lastCreateLobby;
};

State& TheState();

// The one handle of a user id text; the same text always gives the same handle.
EOS_ProductUserId User(std::string_view text);

// Counts the call, keeps its options' version and gives the result forced on it, if any.
std::optional<EOS_EResult> Called(std::string_view call, int apiVersion);

}  // namespace eos_fake
