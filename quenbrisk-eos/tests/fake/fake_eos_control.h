// Scripting the fake EOS SDK from tests: forced results, device identity, lobbies, notices, packets and the
// remote peer, an in-process actor that echoes every packet sent to it on the next tick.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eos/eos_declarations.h"

namespace eos_fake {

inline constexpr char kDeviceUser[] = "0002aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr char kPeerUser[] = "0002bbbbbbbbbbbbbbbbbbbbbbbbbbbb";
inline constexpr char kOtherUser[] = "0002cccccccccccccccccccccccccccc";

// What the last EOS_P2P_SendPacket asked for.
struct SendRecord {
  std::string remote;
  std::string socketName;
  std::uint8_t channel = 0;
  EOS_Bool allowDelayedDelivery = EOS_FALSE;
  EOS_EPacketReliability reliability{};
  EOS_Bool disableAutoAccept = EOS_TRUE;
};

// What the SDK was started with: EOS_Initialize, EOS_Platform_Create and EOS_Connect_CreateDeviceId.
struct StartRecord {
  std::string productName;
  std::string productVersion;
  bool customAllocators = true;
  std::string productId;
  std::string sandboxId;
  std::string deploymentId;
  std::string clientId;
  std::string clientSecret;
  std::string cacheDirectory;
  std::uint64_t flags = 0;
  EOS_Bool isServer = EOS_TRUE;
  std::string deviceModel;
};

// What the last EOS_Lobby_CreateLobby asked for.
struct CreateLobbyRecord {
  std::string localUser;
  std::uint32_t maxMembers = 0;
  std::string bucketId;
  EOS_Bool presence = EOS_TRUE;
  EOS_Bool invites = EOS_TRUE;
  EOS_Bool hostMigrationDisabled = EOS_FALSE;
  EOS_Bool joinById = EOS_TRUE;
  EOS_Bool rejoinNeedsInvite = EOS_FALSE;
};

// Back to a fresh SDK: nothing forced, a device with a registered user, no lobbies, packets or notifications.
void Reset();

// From now on the named SDK function answers `result` (AddNotify functions: id 0; getters: null; a
// completion: its callback's result; EOS_Platform_Create: null).
void ForceResult(std::string_view call, EOS_EResult result);
void ClearResult(std::string_view call);

void SetDeviceUser(std::string text);
// False: logins answer EOS_InvalidUser until EOS_Connect_CreateUser registers the device's user.
void SetUserRegistered(bool registered);
// True: EOS_Connect_CreateDeviceId answers EOS_DuplicateNotAllowed.
void SetDeviceIdExists(bool exists);
// False: lobby destroy and leave never complete.
void SetLobbyExitCompletes(bool completes);
void SetNetworkType(EOS_ENetworkConnectionType type);

// Notices, delivered on the next tick.
void ExpireAuthentication();
void NotifyMemberStatus(std::string lobbyId, std::string user, EOS_ELobbyMemberStatus status);
void RequestConnection(std::string remote, std::string socketName);
void CloseConnection(std::string remote);
// A packet for the local user, queued on the next tick.
void DeliverPacket(std::string sender, std::string socketName, std::uint8_t channel, std::vector<std::uint8_t> bytes);

// A lobby owned by `owner`, its only member; returns its id.
std::string OpenLobby(std::string owner);
// `user` becomes a member of the lobby; the member notice comes on the next tick.
void AddMember(const std::string& lobbyId, std::string user);

int CallCount(std::string_view call);
// The ApiVersion of the last call's options; -1 when never called.
int ApiVersionOf(std::string_view call);
int Ticks();
// Lobby search and lobby details handles not yet released.
int LiveHandles();
const SendRecord& LastSend();
const StartRecord& Start();
const CreateLobbyRecord& LastCreateLobby();
const std::string& LastDisplayName();
EOS_ERelayControl LastRelayControl();
// The incoming and outgoing packet queue sizes last asked for.
std::uint64_t IncomingQueueBytes();
std::uint64_t OutgoingQueueBytes();

namespace peer {
// The peer owns a new lobby; returns its id.
std::string HostLobby();
// The peer becomes a member of the lobby; the member notice comes on the next tick.
void JoinLobby(const std::string& lobbyId);
// Sent by the peer on the session's socket and channel 0; arrives on the next tick.
void Send(std::vector<std::uint8_t> bytes);
// Packets the local user sent to the peer, in order.
const std::vector<std::vector<std::uint8_t>>& Received();
}  // namespace peer

}  // namespace eos_fake
