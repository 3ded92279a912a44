// The fake EOS SDK's test controls and its remote peer.
#include <deque>
#include <memory>

#include "fake_state.h"

namespace eos_fake {

// Holds the fake's one State and lets a test script it: force the result of a call, set up the
// account and the lobbies, and act as the remote side. Remote events are queued in `pending`,
// which the fake's platform tick runs, so a test has to tick before the library sees them. The
// counters and the records of the options last passed are read back through the getters. Reset
// replaces the whole State, but user handles live outside it and survive.
State& TheState() {
  static State state;
  return state;
}

// Gives one handle per text, so equal users have equal pointers and can be compared by address, as
// the member list and the packet echo do.
EOS_ProductUserId User(std::string_view text) {
  // Never freed: the library may hold a user handle past a test's reset.
  static std::map<std::string, std::unique_ptr<EOS_ProductUserIdDetails>, std::less<>> users;
  auto found = users.find(text);
  if (found == users.end())
    found = users.emplace(std::string(text), std::make_unique<EOS_ProductUserIdDetails>(std::string(text))).first;
  return found->second.get();
}

// Counts the call, notes its API version and returns the forced result, or nullopt when the
// function has to work out its own. A forced call is counted as well, and the override lasts until
// ClearResult or Reset.
std::optional<EOS_EResult> Called(std::string_view call, int apiVersion) {
  State& state = TheState();
  ++state.calls[std::string(call)];
  state.apiVersions[std::string(call)] = apiVersion;
  auto forced = state.forced.find(call);
  if (forced == state.forced.end())
    return std::nullopt;
  return forced->second;
}

void Reset() { TheState() = State{}; }

void ForceResult(std::string_view call, EOS_EResult result) { TheState().forced[std::string(call)] = result; }
void ClearResult(std::string_view call) { TheState().forced.erase(std::string(call)); }

void SetDeviceUser(std::string text) { TheState().deviceUser = std::move(text); }
void SetUserRegistered(bool registered) { TheState().userRegistered = registered; }
void SetDeviceIdExists(bool exists) { TheState().deviceIdExists = exists; }
// With false, destroy and leave calls are still counted but their completions never come.
void SetLobbyExitCompletes(bool completes) { TheState().lobbyExitCompletes = completes; }
void SetNetworkType(EOS_ENetworkConnectionType type) { TheState().networkType = type; }

void ExpireAuthentication() {
  TheState().pending.push_back([] {
    EOS_Connect_AuthExpirationCallbackInfo info{};
    // Looked up when the tick runs, so a SetDeviceUser made after queuing still takes effect.
    info.LocalUserId = User(TheState().deviceUser);
    TheState().authExpiration.Notify(info);
  });
}

void NotifyMemberStatus(std::string lobbyId, std::string user, EOS_ELobbyMemberStatus status) {
  // The closure owns copies of the strings; the lobby id pointer it passes on is good only during
  // the callback.
  TheState().pending.push_back([lobbyId, user, status] {
    EOS_Lobby_LobbyMemberStatusReceivedCallbackInfo info{};
    info.LobbyId = lobbyId.c_str();
    info.TargetUserId = User(user);
    info.CurrentStatus = status;
    TheState().memberStatus.Notify(info);
  });
}

void RequestConnection(std::string remote, std::string socketName) {
  TheState().pending.push_back([remote, socketName] {
    EOS_P2P_SocketId socket{};
    socket.ApiVersion = EOS_P2P_SOCKETID_API_LATEST;
    // `copy` writes no terminator. The zeroed struct and the byte held back supply it, and a
    // longer name is cut.
    socketName.copy(socket.SocketName, sizeof(socket.SocketName) - 1);
    EOS_P2P_OnIncomingConnectionRequestInfo info{};
    info.LocalUserId = User(TheState().deviceUser);
    info.RemoteUserId = User(remote);
    info.SocketId = &socket;
    TheState().connectionRequest.Notify(info);
  });
}

// Only sends the notice; packets already in `incoming` can still be received.
void CloseConnection(std::string remote) {
  TheState().pending.push_back([remote] {
    EOS_P2P_OnRemoteConnectionClosedInfo info{};
    info.LocalUserId = User(TheState().deviceUser);
    info.RemoteUserId = User(remote);
    TheState().connectionClosed.Notify(info);
  });
}

void DeliverPacket(std::string sender, std::string socketName, std::uint8_t channel, std::vector<std::uint8_t> bytes) {
  Packet packet{User(sender), std::move(socketName), channel, std::move(bytes)};
  // A packet takes two steps: the tick moves it to `incoming`, and a later receive call takes it
  // out.
  TheState().pending.push_back([packet] { TheState().incoming.push_back(packet); });
}

std::string OpenLobby(std::string owner) {
  State& state = TheState();
  std::string id = "lobby-" + std::to_string(state.nextLobby++);
  // The owner is also the first member, so a lobby starts with one member and has two after
  // AddMember.
  state.lobbies[id] = Lobby{User(owner), {User(owner)}};
  return id;
}

// The member list changes at once while the notice waits for the tick. An unknown lobby id makes
// `at` throw.
void AddMember(const std::string& lobbyId, std::string user) {
  TheState().lobbies.at(lobbyId).members.push_back(User(user));
  NotifyMemberStatus(lobbyId, std::move(user), EOS_LMS_JOINED);
}

int CallCount(std::string_view call) {
  auto found = TheState().calls.find(call);
  return found == TheState().calls.end() ? 0 : found->second;
}

int ApiVersionOf(std::string_view call) {
  auto found = TheState().apiVersions.find(call);
  // -1 tells a call that was never made from one logged with version 0.
  return found == TheState().apiVersions.end() ? -1 : found->second;
}

int Ticks() { return TheState().ticks; }
int LiveHandles() { return TheState().liveHandles; }
// This getter and the other reference getters point into the State, so later calls or a Reset
// change what they show.
const SendRecord& LastSend() { return TheState().lastSend; }
const StartRecord& Start() { return TheState().start; }
const CreateLobbyRecord& LastCreateLobby() { return TheState().lastCreateLobby; }
const std::string& LastDisplayName() { return TheState().lastDisplayName; }
EOS_ERelayControl LastRelayControl() { return TheState().relayControl; }
std::uint64_t IncomingQueueBytes() { return TheState().incomingQueueBytes; }
std::uint64_t OutgoingQueueBytes() { return TheState().outgoingQueueBytes; }

namespace peer {

std::string HostLobby() { return OpenLobby(kPeerUser); }

void JoinLobby(const std::string& lobbyId) { AddMember(lobbyId, kPeerUser); }

// The socket name is spelled out here, independent of the library's kSocketName; for another
// socket or channel, call DeliverPacket directly.
void Send(std::vector<std::uint8_t> bytes) { DeliverPacket(kPeerUser, "QuenbriskV1", 0, std::move(bytes)); }

// Holds what was sent to kPeerUser, in sending order; packets to other users are not kept.
const std::vector<std::vector<std::uint8_t>>& Received() { return TheState().peerReceived; }

}  // namespace peer

}  // namespace eos_fake
