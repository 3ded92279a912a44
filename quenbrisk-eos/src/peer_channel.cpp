// The peer: the other lobby member, its P2P connection notices, and the one reliable ordered channel to it.
#include "peer_channel.h"

#include <cstring>

namespace quenbrisk_eos {
namespace {

bool IsSessionSocket(const EOS_P2P_SocketId* socket) {
  // A missing socket never matches, and the field's size bounds the comparison, so a name without
  // a terminator is not read past its end.
  return socket && std::strncmp(socket->SocketName, kSocketName, sizeof(socket->SocketName)) == 0;
}

// Used from both sides: SelectPeer calls it without waiting for a request, and incoming calls it
// when the peer asks. A failure only sets the error text.
void AcceptPeer(Bridge& bridge, const char* operation) {
  EOS_P2P_AcceptConnectionOptions options{};
  options.ApiVersion = EOS_P2P_ACCEPTCONNECTION_API_LATEST;
  options.LocalUserId = bridge.localUser;
  options.RemoteUserId = bridge.peer;
  options.SocketId = &bridge.socketId;
  bridge.succeeded(operation, EOS_P2P_AcceptConnection(bridge.p2p, &options));
}

void incoming(const EOS_P2P_OnIncomingConnectionRequestInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  // Requests from other users or for other sockets get no answer.
  if (bridge.peer && info->RemoteUserId == bridge.peer && IsSessionSocket(info->SocketId))
    AcceptPeer(bridge, "Accept P2P");
}

void connected(const EOS_P2P_OnPeerConnectionEstablishedInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  if (info->RemoteUserId == bridge.peer)
    bridge.networkType = static_cast<int>(info->NetworkType);
}

void disconnected(const EOS_P2P_OnRemoteConnectionClosedInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  // A close during shutdown is expected and is not reported. The peer stays set either way, so
  // SelectPeer goes on answering 1.
  if (!bridge.shuttingDown && info->RemoteUserId == bridge.peer)
    bridge.error = "EOS peer connection closed.";
}

// The last lobby member that is not the local user, or null.
EOS_ProductUserId OtherMember(EOS_HLobbyDetails details, EOS_ProductUserId localUser) {
  EOS_LobbyDetails_GetMemberCountOptions countOptions{};
  countOptions.ApiVersion = EOS_LOBBYDETAILS_GETMEMBERCOUNT_API_LATEST;
  std::uint32_t count = EOS_LobbyDetails_GetMemberCount(details, &countOptions);
  EOS_ProductUserId other = nullptr;
  // With two members and the local user at index 0, index 1 gives the other; with the local user
  // alone the result stays null.
  for (std::uint32_t index = 0; index < count; ++index) {
    EOS_LobbyDetails_GetMemberByIndexOptions memberOptions{};
    memberOptions.ApiVersion = EOS_LOBBYDETAILS_GETMEMBERBYINDEX_API_LATEST;
    memberOptions.MemberIndex = index;
    EOS_ProductUserId member = EOS_LobbyDetails_GetMemberByIndex(details, &memberOptions);
    if (member && member != localUser)
      other = member;
  }
  return other;
}

// The three notices differ only in options type, version, callback and add function; Options is
// deduced from the signature of add.
template <typename Options, typename Callback>
EOS_NotificationId Register(Bridge& bridge, int apiVersion, Callback callback,
                            EOS_NotificationId (*add)(EOS_HP2P, const Options*, void*, Callback)) {
  Options options{};
  options.ApiVersion = apiVersion;
  options.LocalUserId = bridge.localUser;
  options.SocketId = &bridge.socketId;
  return add(bridge.p2p, &options, &bridge, callback);
}

bool RegisterPeerNotifications(Bridge& bridge) {
  bridge.connectionRequest = Register(bridge, EOS_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST, incoming,
                                      EOS_P2P_AddNotifyPeerConnectionRequest);
  bridge.connectionEstablished = Register(bridge, EOS_P2P_ADDNOTIFYPEERCONNECTIONESTABLISHED_API_LATEST, connected,
                                          EOS_P2P_AddNotifyPeerConnectionEstablished);
  bridge.connectionClosed = Register(bridge, EOS_P2P_ADDNOTIFYPEERCONNECTIONCLOSED_API_LATEST, disconnected,
                                     EOS_P2P_AddNotifyPeerConnectionClosed);
  // An id of 0 means that registering failed. All three are tried even after a failure, so the
  // caller must remove those that succeeded.
  return bridge.connectionRequest && bridge.connectionEstablished && bridge.connectionClosed;
}

void Remove(EOS_HP2P p2p, EOS_NotificationId& id, void (*remove)(EOS_HP2P, EOS_NotificationId)) {
  if (id)
    remove(p2p, id);
  // Clearing the id makes a second removal do nothing.
  id = 0;
}

}  // namespace

int SelectPeer(Bridge& bridge) {
  // Makes polling cheap and keeps the notices from being registered twice.
  if (bridge.peer)
    return 1;
  EOS_Lobby_CopyLobbyDetailsHandleOptions copy{};
  copy.ApiVersion = EOS_LOBBY_COPYLOBBYDETAILSHANDLE_API_LATEST;
  copy.LobbyId = bridge.lobbyId.c_str();
  copy.LocalUserId = bridge.localUser;
  EOS_HLobbyDetails details = nullptr;
  if (!bridge.succeeded("Read lobby members", EOS_Lobby_CopyLobbyDetailsHandle(bridge.lobby, &copy, &details)))
    return 0;
  EOS_ProductUserId other = OtherMember(details, bridge.localUser);
  // This call owns the copied handle and releases it before the checks below can return.
  EOS_LobbyDetails_Release(details);
  // Nobody else has joined yet: not an error, so the text stays untouched and the caller polls
  // again.
  if (!other)
    return 0;
  // A refused member is not kept as the peer: every later call checks again and answers 0, and nothing is sent
  // to it.
  if (!bridge.host && other != EOS_ProductUserId_FromString(bridge.expectedHost.c_str())) {
    // Only a guest can get here; a host takes whichever member joined.
    bridge.error = "Unexpected peer in lobby.";
    return 0;
  }
  // Set before registering, because the callbacks compare the remote user with it, and before
  // AcceptPeer, which reads it as the user to accept.
  bridge.peer = other;
  if (!RegisterPeerNotifications(bridge)) {
    // If two notices registered and the third gave 0, the two are removed here. Clearing the peer
    // as well lets the next call start over instead of answering 1 without its notices.
    RemovePeerNotifications(bridge);
    bridge.peer = nullptr;
    bridge.error = "EOS P2P notifications could not be registered.";
    return 0;
  }
  // Comes after registering so that the established notice is in place. A failed accept leaves the
  // answer at 1 and shows only in the error text.
  AcceptPeer(bridge, "Accept peer");
  return 1;
}

void RemovePeerNotifications(Bridge& bridge) {
  Remove(bridge.p2p, bridge.connectionRequest, EOS_P2P_RemoveNotifyPeerConnectionRequest);
  Remove(bridge.p2p, bridge.connectionEstablished, EOS_P2P_RemoveNotifyPeerConnectionEstablished);
  Remove(bridge.p2p, bridge.connectionClosed, EOS_P2P_RemoveNotifyPeerConnectionClosed);
}

int SendToPeer(Bridge& bridge, const void* data, std::uint32_t length) {
  // These refusals leave the error text unchanged; only a failure reported by the SDK sets it. A
  // length of 1,170 passes, 1,171 does not.
  if (!bridge.peer || !data || length < 1 || length > kMaxPacketBytes)
    return -1;
  EOS_P2P_SendPacketOptions options{};
  options.ApiVersion = EOS_P2P_SENDPACKET_API_LATEST;
  options.LocalUserId = bridge.localUser;
  options.RemoteUserId = bridge.peer;
  options.SocketId = &bridge.socketId;
  options.Channel = 0;
  options.DataLengthBytes = length;
  options.Data = data;
  // Lets packets wait in the queue while the connection is still being set up, instead of being
  // dropped.
  options.bAllowDelayedDelivery = EOS_TRUE;
  options.Reliability = EOS_PR_ReliableOrdered;
  options.bDisableAutoAcceptConnection = EOS_FALSE;
  EOS_EResult result = EOS_P2P_SendPacket(bridge.p2p, &options);
  if (result == EOS_Success)
    return 1;
  // A full queue is a passing state, so no error is recorded; the packet was not queued and the
  // caller has to offer it again.
  if (result == EOS_LimitExceeded)
    return 0;
  bridge.fail("Send P2P packet", result);
  return -1;
}

int ReceiveFromPeer(Bridge& bridge, void* buffer, std::uint32_t capacity) {
  if (!buffer)
    return -1;
  EOS_P2P_ReceivePacketOptions options{};
  options.ApiVersion = EOS_P2P_RECEIVEPACKET_API_LATEST;
  options.LocalUserId = bridge.localUser;
  options.MaxDataSizeBytes = capacity;
  // Null takes the next packet of whichever channel, so the channel is checked after receiving.
  options.RequestedChannel = nullptr;
  EOS_ProductUserId sender = nullptr;
  EOS_P2P_SocketId socket{};
  std::uint8_t channel = 0;
  std::uint32_t written = 0;
  EOS_EResult result = EOS_P2P_ReceivePacket(bridge.p2p, &options, &sender, &socket, &channel, buffer, &written);
  if (result == EOS_NotFound)
    return 0;
  if (!bridge.succeeded("Receive P2P packet", result))
    return -1;
  // The packet has already left the queue, so returning 0 here discards it. The caller cannot tell
  // this from an empty queue: 0 does not prove that nothing more is waiting.
  if (!bridge.peer || sender != bridge.peer || channel != 0 || !IsSessionSocket(&socket))
    return 0;
  return static_cast<int>(written);
}

}  // namespace quenbrisk_eos
