// The two-member lobby: the host creates it, the guest finds it by id and joins after the owner check.
#include "lobby.h"

namespace quenbrisk_eos {
namespace {

// Both the created and the joined lobby become the session's room; false when the operation failed.
template <typename Info>
bool EnterRoom(const Info* info, const char* operation) {
  Bridge& bridge = BridgeOf(info->ClientData);
  if (!bridge.succeeded(operation, info->ResultCode))
    return false;
  bridge.lobbyId = TextOrEmpty(info->LobbyId);
  bridge.roomReady = 1;
  return true;
}

// Only a lobby this session created makes it the host: a failed creation leaves it free to join another.
void roomCreated(const EOS_Lobby_CreateLobbyCallbackInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  bridge.creatingLobby = false;
  bridge.host = EnterRoom(info, "Create lobby");
}
void joined(const EOS_Lobby_JoinLobbyCallbackInfo* info) {
  BridgeOf(info->ClientData).joiningLobby = false;
  EnterRoom(info, "Join lobby");
}

void found(const EOS_LobbySearch_FindCallbackInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  bridge.joiningLobby = false;
  if (!bridge.succeeded("Find lobby", info->ResultCode))
    return;
  EOS_LobbySearch_CopySearchResultByIndexOptions copy{};
  copy.ApiVersion = EOS_LOBBYSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST;
  copy.LobbyIndex = 0;
  if (!bridge.succeeded("Lobby unavailable",
                        EOS_LobbySearch_CopySearchResultByIndex(bridge.lobbySearch, &copy, &bridge.lobbyDetails)))
    return;
  EOS_LobbyDetails_GetLobbyOwnerOptions ownerOptions{};
  ownerOptions.ApiVersion = EOS_LOBBYDETAILS_GETLOBBYOWNER_API_LATEST;
  EOS_ProductUserId owner = EOS_LobbyDetails_GetLobbyOwner(bridge.lobbyDetails, &ownerOptions);
  // An owner that cannot be read never matches, not even an expected host that does not parse.
  if (!owner || owner != EOS_ProductUserId_FromString(bridge.expectedHost.c_str()) || owner == bridge.localUser) {
    bridge.error = "Lobby owner differs from invitation, or both windows use the same device identity.";
    return;
  }
  EOS_Lobby_JoinLobbyOptions join{};
  join.ApiVersion = EOS_LOBBY_JOINLOBBY_API_LATEST;
  join.LobbyDetailsHandle = bridge.lobbyDetails;
  join.LocalUserId = bridge.localUser;
  join.bPresenceEnabled = EOS_FALSE;
  bridge.joiningLobby = true;
  EOS_Lobby_JoinLobby(bridge.lobby, &join, &bridge, joined);
}

void ExitDone(void* clientData) { BridgeOf(clientData).lobbyExitDone = true; }
void destroyed(const EOS_Lobby_DestroyLobbyCallbackInfo* info) { ExitDone(info->ClientData); }
void left(const EOS_Lobby_LeaveLobbyCallbackInfo* info) { ExitDone(info->ClientData); }

// A second lobby, hosted or joined, would take the place of the first, whose peer and members the session still
// follows, and the first would never be destroyed or left.
bool RefusedSecondLobby(Bridge& bridge) {
  if (!bridge.creatingLobby && !bridge.joiningLobby && bridge.lobbyId.empty())
    return false;
  bridge.error = "The session already has a lobby.";
  return true;
}

bool Leaves(EOS_ELobbyMemberStatus status) {
  return status == EOS_LMS_LEFT || status == EOS_LMS_DISCONNECTED || status == EOS_LMS_KICKED ||
         status == EOS_LMS_CLOSED;
}

}  // namespace

void HostLobby(Bridge& bridge) {
  if (RefusedSecondLobby(bridge))
    return;
  bridge.creatingLobby = true;
  EOS_Lobby_CreateLobbyOptions options{};
  options.ApiVersion = EOS_LOBBY_CREATELOBBY_API_LATEST;
  options.LocalUserId = bridge.localUser;
  options.MaxLobbyMembers = 2;
  options.PermissionLevel = EOS_LPL_PUBLICADVERTISED;
  options.bPresenceEnabled = EOS_FALSE;
  options.bAllowInvites = EOS_FALSE;
  options.BucketId = kSocketName;
  options.bDisableHostMigration = EOS_TRUE;
  options.bEnableRTCRoom = EOS_FALSE;
  options.LobbyId = nullptr;
  options.bEnableJoinById = EOS_FALSE;
  options.bRejoinAfterKickRequiresInvite = EOS_TRUE;
  EOS_Lobby_CreateLobby(bridge.lobby, &options, &bridge, roomCreated);
}

void JoinLobby(Bridge& bridge, const char* lobbyId, const char* hostUserId) {
  if (RefusedSecondLobby(bridge))
    return;
  // A join tried again after a failed one starts a fresh search; the earlier one's handles are not leaked.
  ReleaseLobbyHandles(bridge);
  bridge.expectedHost = TextOrEmpty(hostUserId);
  EOS_Lobby_CreateLobbySearchOptions search{};
  search.ApiVersion = EOS_LOBBY_CREATELOBBYSEARCH_API_LATEST;
  search.MaxResults = 1;
  if (!bridge.succeeded("Create lobby search", EOS_Lobby_CreateLobbySearch(bridge.lobby, &search, &bridge.lobbySearch)))
    return;
  EOS_LobbySearch_SetLobbyIdOptions byId{};
  byId.ApiVersion = EOS_LOBBYSEARCH_SETLOBBYID_API_LATEST;
  byId.LobbyId = lobbyId;
  if (!bridge.succeeded("Set lobby ID", EOS_LobbySearch_SetLobbyId(bridge.lobbySearch, &byId)))
    return;
  EOS_LobbySearch_FindOptions find{};
  find.ApiVersion = EOS_LOBBYSEARCH_FIND_API_LATEST;
  find.LocalUserId = bridge.localUser;
  bridge.joiningLobby = true;
  EOS_LobbySearch_Find(bridge.lobbySearch, &find, &bridge, found);
}

void memberChanged(const EOS_Lobby_LobbyMemberStatusReceivedCallbackInfo* info) {
  Bridge& bridge = BridgeOf(info->ClientData);
  if (bridge.shuttingDown || !info->LobbyId || bridge.lobbyId != info->LobbyId)
    return;
  bool ours = info->TargetUserId && (info->TargetUserId == bridge.peer || info->TargetUserId == bridge.localUser);
  if (ours && Leaves(info->CurrentStatus))
    bridge.error = "A player left the EOS lobby.";
}

void ReleaseLobbyHandles(Bridge& bridge) {
  if (bridge.lobbyDetails)
    EOS_LobbyDetails_Release(bridge.lobbyDetails);
  if (bridge.lobbySearch)
    EOS_LobbySearch_Release(bridge.lobbySearch);
  bridge.lobbyDetails = nullptr;
  bridge.lobbySearch = nullptr;
}

void StartLobbyExit(Bridge& bridge) {
  if (bridge.host) {
    EOS_Lobby_DestroyLobbyOptions options{};
    options.ApiVersion = EOS_LOBBY_DESTROYLOBBY_API_LATEST;
    options.LocalUserId = bridge.localUser;
    options.LobbyId = bridge.lobbyId.c_str();
    EOS_Lobby_DestroyLobby(bridge.lobby, &options, &bridge, destroyed);
  } else {
    EOS_Lobby_LeaveLobbyOptions options{};
    options.ApiVersion = EOS_LOBBY_LEAVELOBBY_API_LATEST;
    options.LocalUserId = bridge.localUser;
    options.LobbyId = bridge.lobbyId.c_str();
    EOS_Lobby_LeaveLobby(bridge.lobby, &options, &bridge, left);
  }
}

}  // namespace quenbrisk_eos
