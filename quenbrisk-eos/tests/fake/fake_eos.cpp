// A deterministic fake of the EOS SDK functions the library calls: completions and notices run on the next
// EOS_Platform_Tick, in the order they were started.
#include <algorithm>
#include <cstring>

#include "fake_state.h"

using namespace eos_fake;

// Answers EOS calls from the shared State instead of a network. A typical function logs itself
// through Called, which may supply a forced result, and otherwise works out its answer from the
// lobbies, users and packets in State. Asynchronous calls queue a closure that invokes the
// callback, and EOS_Platform_Tick drains that queue. Notification callbacks are kept in State,
// where the test controls fire them. Searches and lobby details are heap objects counted in
// `liveHandles`, which exposes a handle that was not released.
struct EOS_PlatformHandle {};
struct EOS_ConnectHandle {};
struct EOS_LobbyHandle {};
struct EOS_P2PHandle {};
struct EOS_ContinuanceTokenDetails {};

namespace {

// These objects are empty: only their addresses matter, as handles to return and, for the
// continuance token, to compare.
EOS_PlatformHandle platform;
EOS_ConnectHandle connect;
EOS_LobbyHandle lobby;
EOS_P2PHandle p2p;
EOS_ContinuanceTokenDetails continuance;

// Serves calls that have nothing to work out: success unless a result is forced.
EOS_EResult Result(std::string_view call, int apiVersion) { return Called(call, apiVersion).value_or(EOS_Success); }

// Appends behind the work already pending, which keeps completions in the order of their calls.
void Later(std::function<void()> work) { TheState().pending.push_back(std::move(work)); }

// Only the presence of a forced result is tested, so forcing even EOS_Success makes the
// registration fail with the invalid id 0. All kinds of notification draw ids from one counter, so
// an id is not shared between two kinds.
template <typename Callback>
EOS_NotificationId Add(std::string_view call, int apiVersion, Notices<Callback>& notices, void* clientData,
                       Callback callback) {
  if (Called(call, apiVersion))
    return 0;
  EOS_NotificationId id = TheState().nextNotification++;
  notices.entries[id] = {clientData, callback};
  return id;
}

// The call is counted even when the id is unknown and nothing is erased. Version 0 is logged
// because there are no options to read one from.
template <typename Callback>
void Remove(std::string_view call, Notices<Callback>& notices, EOS_NotificationId id) {
  Called(call, 0);
  notices.entries.erase(id);
}

// A lobby completion on the next tick: the result forced on the call, else `work`'s; the callback gets the lobby id.
template <typename Info, typename Callback>
void CompleteLobby(std::optional<EOS_EResult> forced, void* clientData, Callback callback, std::string lobbyId,
                   std::function<EOS_EResult()> work) {
  // Captures by value, because the caller's locals are gone by the time the tick runs this.
  Later([=] {
    Info info{};
    // A forced result skips `work` altogether, so the lobby stays as it was: after a forced leave,
    // even one forced to succeed, the user is still a member.
    info.ResultCode = forced ? *forced : work();
    info.ClientData = clientData;
    info.LobbyId = lobbyId.c_str();
    callback(&info);
  });
}

// Takes a snapshot of owner and members. Later joins and leaves do not show in it, so a caller has
// to copy a new handle to see them. EOS_LobbyDetails_Release balances the count.
EOS_HLobbyDetails NewDetails(const std::string& lobbyId, const Lobby& from) {
  ++TheState().liveHandles;
  return new EOS_LobbyDetailsHandle{lobbyId, from.owner, from.members};
}

// Comparing pointers is enough, since User gives one handle per text. A user who is not in the
// list changes nothing, and one listed twice is removed twice.
void EraseMember(Lobby& from, EOS_ProductUserId user) {
  from.members.erase(std::remove(from.members.begin(), from.members.end(), user), from.members.end());
}

}  // namespace

extern "C" {

const char* EOS_EResult_ToString(EOS_EResult result) {
  switch (result) {
    case EOS_Success: return "EOS_Success";
    case EOS_NotFound: return "EOS_NotFound";
    case EOS_DuplicateNotAllowed: return "EOS_DuplicateNotAllowed";
    case EOS_InvalidUser: return "EOS_InvalidUser";
    case EOS_LimitExceeded: return "EOS_LimitExceeded";
  }
  // Reached for a result code that has no case above.
  return "EOS_UnknownResult";
}

// Keeps a null pointer distinguishable from an empty string in the records, and avoids building a
// std::string from null, which is undefined.
std::string Text(const char* text) { return text ? text : "(null)"; }

EOS_EResult EOS_Initialize(const EOS_InitializeOptions* options) {
  // The options are recorded before the result is worked out, so a test can inspect them after a
  // forced failure too.
  StartRecord& start = TheState().start;
  start.productName = Text(options->ProductName);
  start.productVersion = Text(options->ProductVersion);
  // A single hook that is not null is enough to count as custom allocation.
  start.customAllocators =
      options->AllocateMemoryFunction || options->ReallocateMemoryFunction || options->ReleaseMemoryFunction;
  return Result("EOS_Initialize", options->ApiVersion);
}

EOS_EResult EOS_Shutdown(void) { return Result("EOS_Shutdown", 0); }

EOS_HPlatform EOS_Platform_Create(const EOS_Platform_Options* options) {
  StartRecord& start = TheState().start;
  start.productId = Text(options->ProductId);
  start.sandboxId = Text(options->SandboxId);
  start.deploymentId = Text(options->DeploymentId);
  start.clientId = Text(options->ClientCredentials.ClientId);
  start.clientSecret = Text(options->ClientCredentials.ClientSecret);
  start.cacheDirectory = Text(options->CacheDirectory);
  start.flags = options->Flags;
  start.isServer = options->bIsServer;
  // There is no result code to return, so a forced result of any value turns into a null platform.
  return Called("EOS_Platform_Create", options->ApiVersion) ? nullptr : &platform;
}

void EOS_Platform_Tick(EOS_HPlatform) {
  State& state = TheState();
  ++state.ticks;
  std::vector<std::function<void()>> due;
  // The queue is swapped out first because callbacks start new calls, and those append to
  // `pending` while this loop runs. Work queued now waits for the next tick: a login started from
  // the device id completion completes one tick later.
  due.swap(state.pending);
  for (auto& work : due)
    work();
}

void EOS_Platform_Release(EOS_HPlatform) {
  Called("EOS_Platform_Release", 0);
  // Dropped work never calls back, so no closure can run later with the client data of a session
  // that has been freed.
  TheState().pending.clear();
}

EOS_HConnect EOS_Platform_GetConnectInterface(EOS_HPlatform) { return &connect; }
EOS_HLobby EOS_Platform_GetLobbyInterface(EOS_HPlatform) { return &lobby; }
EOS_HP2P EOS_Platform_GetP2PInterface(EOS_HPlatform) { return &p2p; }

EOS_EResult EOS_ProductUserId_ToString(EOS_ProductUserId userId, char* outBuffer, int32_t* inOutBufferLength) {
  if (auto forced = Called("EOS_ProductUserId_ToString", 0))
    return *forced;
  const std::string& text = userId->text;
  // The length includes the terminator: an id of 32 characters needs a buffer of 33. When it does
  // not fit, buffer and length are left unchanged.
  if (*inOutBufferLength < static_cast<int32_t>(text.size() + 1))
    return EOS_LimitExceeded;
  std::memcpy(outBuffer, text.c_str(), text.size() + 1);
  *inOutBufferLength = static_cast<int32_t>(text.size() + 1);
  return EOS_Success;
}

// Null and empty text give a null user. Other text is accepted without a format check and yields
// the same handle each time.
EOS_ProductUserId EOS_ProductUserId_FromString(const char* text) {
  return text && *text ? User(text) : nullptr;
}

EOS_NotificationId EOS_Connect_AddNotifyAuthExpiration(EOS_HConnect,
                                                       const EOS_Connect_AddNotifyAuthExpirationOptions* options,
                                                       void* clientData,
                                                       EOS_Connect_OnAuthExpirationCallback notification) {
  return Add("EOS_Connect_AddNotifyAuthExpiration", options->ApiVersion, TheState().authExpiration, clientData,
             notification);
}

void EOS_Connect_RemoveNotifyAuthExpiration(EOS_HConnect, EOS_NotificationId id) {
  Remove("EOS_Connect_RemoveNotifyAuthExpiration", TheState().authExpiration, id);
}

void EOS_Connect_CreateDeviceId(EOS_HConnect, const EOS_Connect_CreateDeviceIdOptions* options, void* clientData,
                                EOS_Connect_OnCreateDeviceIdCallback completion) {
  State& state = TheState();
  state.start.deviceModel = Text(options->DeviceModel);
  // The result is settled at the call, not on the tick. With no id yet the first call gives
  // EOS_Success, and the next EOS_DuplicateNotAllowed.
  EOS_EResult result = Called("EOS_Connect_CreateDeviceId", options->ApiVersion)
                           .value_or(state.deviceIdExists ? EOS_DuplicateNotAllowed : EOS_Success);
  // Set even when the result was forced to a failure, so an unforced retry reports a duplicate.
  state.deviceIdExists = true;
  Later([=] {
    EOS_Connect_CreateDeviceIdCallbackInfo info{result, clientData};
    completion(&info);
  });
}

void EOS_Connect_Login(EOS_HConnect, const EOS_Connect_LoginOptions* options, void* clientData,
                       EOS_Connect_OnLoginCallback completion) {
  State& state = TheState();
  std::optional<EOS_EResult> forced = Called("EOS_Connect_Login", options->ApiVersion);
  // The nested structs carry versions of their own, logged under the struct names without counting
  // as calls.
  state.apiVersions["EOS_Connect_Credentials"] = options->Credentials->ApiVersion;
  state.apiVersions["EOS_Connect_UserLoginInfo"] = options->UserLoginInfo->ApiVersion;
  state.lastDisplayName = options->UserLoginInfo->DisplayName;
  // Worked out now, since the options need not outlive the call. A device login has to leave the
  // token null; any token text makes it fail.
  bool deviceToken = options->Credentials->Type == EOS_ECT_DEVICEID_ACCESS_TOKEN && !options->Credentials->Token;
  Later([=] {
    State& now = TheState();
    EOS_Connect_LoginCallbackInfo info{};
    info.ClientData = clientData;
    // The order decides: a forced result wins, then wrong credentials, then whether the user is
    // registered when the tick runs. A new user gets EOS_InvalidUser first and EOS_Success on a
    // login after EOS_Connect_CreateUser has completed.
    info.ResultCode = forced ? *forced : !deviceToken ? EOS_NotFound : now.userRegistered ? EOS_Success : EOS_InvalidUser;
    if (info.ResultCode == EOS_Success)
      info.LocalUserId = User(now.deviceUser);
    // Tests the final code, so forcing EOS_InvalidUser also hands out a token and leads a
    // registered user into sign-up.
    if (info.ResultCode == EOS_InvalidUser)
      info.ContinuanceToken = &continuance;
    completion(&info);
  });
}

void EOS_Connect_CreateUser(EOS_HConnect, const EOS_Connect_CreateUserOptions* options, void* clientData,
                            EOS_Connect_OnCreateUserCallback completion) {
  // Only the token handed out by the login completion is accepted, recognised by its address.
  EOS_EResult result = Called("EOS_Connect_CreateUser", options->ApiVersion)
                           .value_or(options->ContinuanceToken == &continuance ? EOS_Success : EOS_NotFound);
  Later([=] {
    State& now = TheState();
    EOS_Connect_CreateUserCallbackInfo info{result, clientData, nullptr};
    if (result == EOS_Success) {
      // Registration happens on the tick, so a login that completes before this one still finds
      // the user unregistered.
      now.userRegistered = true;
      info.LocalUserId = User(now.deviceUser);
    }
    completion(&info);
  });
}

EOS_NotificationId EOS_Lobby_AddNotifyLobbyMemberStatusReceived(
    EOS_HLobby, const EOS_Lobby_AddNotifyLobbyMemberStatusReceivedOptions* options, void* clientData,
    EOS_Lobby_OnLobbyMemberStatusReceivedCallback notification) {
  return Add("EOS_Lobby_AddNotifyLobbyMemberStatusReceived", options->ApiVersion, TheState().memberStatus,
             clientData, notification);
}

void EOS_Lobby_RemoveNotifyLobbyMemberStatusReceived(EOS_HLobby, EOS_NotificationId id) {
  Remove("EOS_Lobby_RemoveNotifyLobbyMemberStatusReceived", TheState().memberStatus, id);
}

void EOS_Lobby_CreateLobby(EOS_HLobby, const EOS_Lobby_CreateLobbyOptions* options, void* clientData,
                           EOS_Lobby_OnCreateLobbyCallback completion) {
  State& state = TheState();
  // Copies the text out of the options and stores a null user or bucket as empty. Done before the
  // forced result is looked up, so a failed creation is recorded as well.
  state.lastCreateLobby = {options->LocalUserId ? options->LocalUserId->text : "",
                           options->MaxLobbyMembers,
                           options->BucketId ? options->BucketId : "",
                           options->bPresenceEnabled,
                           options->bAllowInvites,
                           options->bDisableHostMigration,
                           options->bEnableJoinById,
                           options->bRejoinAfterKickRequiresInvite};
  std::optional<EOS_EResult> forced = Called("EOS_Lobby_CreateLobby", options->ApiVersion);
  // The lobby exists from the call on, though its id reaches the caller only on the tick. Any
  // forced result, EOS_Success included, opens no lobby and reports an empty id.
  std::string id = forced ? "" : OpenLobby(state.lastCreateLobby.localUser);
  Later([=] {
    EOS_Lobby_CreateLobbyCallbackInfo info{forced.value_or(EOS_Success), clientData, id.c_str()};
    completion(&info);
  });
}

void EOS_Lobby_DestroyLobby(EOS_HLobby, const EOS_Lobby_DestroyLobbyOptions* options, void* clientData,
                            EOS_Lobby_OnDestroyLobbyCallback completion) {
  std::optional<EOS_EResult> forced = Called("EOS_Lobby_DestroyLobby", options->ApiVersion);
  // The call has been counted but gets no answer, so a caller waiting for it depends on its own
  // time limit.
  if (!TheState().lobbyExitCompletes)
    return;
  std::string id = options->LobbyId;
  CompleteLobby<EOS_Lobby_DestroyLobbyCallbackInfo>(forced, clientData, completion, id, [id] {
    // `erase` returns how many entries it removed, so a lobby that is already gone gives
    // EOS_NotFound.
    return TheState().lobbies.erase(id) ? EOS_Success : EOS_NotFound;
  });
}

void EOS_Lobby_LeaveLobby(EOS_HLobby, const EOS_Lobby_LeaveLobbyOptions* options, void* clientData,
                          EOS_Lobby_OnLeaveLobbyCallback completion) {
  std::optional<EOS_EResult> forced = Called("EOS_Lobby_LeaveLobby", options->ApiVersion);
  if (!TheState().lobbyExitCompletes)
    return;
  std::string id = options->LobbyId;
  // Read from the options now; the closure keeps the handle, which User never frees.
  EOS_ProductUserId user = options->LocalUserId;
  CompleteLobby<EOS_Lobby_LeaveLobbyCallbackInfo>(forced, clientData, completion, id, [id, user] {
    // Looked up on the tick, as the lobby may have been destroyed since the call.
    auto found = TheState().lobbies.find(id);
    if (found == TheState().lobbies.end())
      return EOS_NotFound;
    // Succeeds even for a user who is not a member, and a lobby whose last member leaves stays in
    // the map.
    EraseMember(found->second, user);
    return EOS_Success;
  });
}

void EOS_Lobby_JoinLobby(EOS_HLobby, const EOS_Lobby_JoinLobbyOptions* options, void* clientData,
                         EOS_Lobby_OnJoinLobbyCallback completion) {
  std::optional<EOS_EResult> forced = Called("EOS_Lobby_JoinLobby", options->ApiVersion);
  // Taken from the details handle now, so the caller may release that handle before the join
  // completes.
  std::string id = options->LobbyDetailsHandle->lobbyId;
  EOS_ProductUserId user = options->LocalUserId;
  CompleteLobby<EOS_Lobby_JoinLobbyCallbackInfo>(forced, clientData, completion, id, [id, user] {
    auto found = TheState().lobbies.find(id);
    if (found == TheState().lobbies.end())
      return EOS_NotFound;
    // No member limit is applied and no status notice is sent; a test that needs the notice queues
    // it with NotifyMemberStatus.
    found->second.members.push_back(user);
    return EOS_Success;
  });
}

EOS_EResult EOS_Lobby_CopyLobbyDetailsHandle(EOS_HLobby, const EOS_Lobby_CopyLobbyDetailsHandleOptions* options,
                                             EOS_HLobbyDetails* outLobbyDetailsHandle) {
  if (auto forced = Called("EOS_Lobby_CopyLobbyDetailsHandle", options->ApiVersion))
    return *forced;
  // A null id is looked up as empty text. On EOS_NotFound the caller's output handle is left
  // untouched.
  auto found = TheState().lobbies.find(options->LobbyId ? options->LobbyId : "");
  if (found == TheState().lobbies.end())
    return EOS_NotFound;
  *outLobbyDetailsHandle = NewDetails(found->first, found->second);
  return EOS_Success;
}

EOS_EResult EOS_Lobby_CreateLobbySearch(EOS_HLobby, const EOS_Lobby_CreateLobbySearchOptions* options,
                                        EOS_HLobbySearch* outLobbySearchHandle) {
  if (auto forced = Called("EOS_Lobby_CreateLobbySearch", options->ApiVersion))
    return *forced;
  ++TheState().liveHandles;
  *outLobbySearchHandle = new EOS_LobbySearchHandle{};
  // Remembered by address, so that a pending find can tell on the tick whether its handle still
  // exists.
  TheState().liveSearches.insert(*outLobbySearchHandle);
  return EOS_Success;
}

EOS_EResult EOS_LobbySearch_SetLobbyId(EOS_HLobbySearch handle, const EOS_LobbySearch_SetLobbyIdOptions* options) {
  if (auto forced = Called("EOS_LobbySearch_SetLobbyId", options->ApiVersion))
    return *forced;
  // Only stores the id; whether such a lobby exists is decided when the find completes.
  handle->lobbyId = options->LobbyId ? options->LobbyId : "";
  return EOS_Success;
}

void EOS_LobbySearch_Find(EOS_HLobbySearch handle, const EOS_LobbySearch_FindOptions* options, void* clientData,
                          EOS_LobbySearch_OnFindCallback completion) {
  std::optional<EOS_EResult> forced = Called("EOS_LobbySearch_Find", options->ApiVersion);
  Later([=] {
    // A search released before its completion finds nothing.
    bool live = TheState().liveSearches.count(handle);
    // `live` has to be tested first, because `handle` would otherwise be read after its deletion.
    // The lobbies are searched on the tick, so one opened between call and tick is still found.
    // Any forced result leaves `found` false, which means that even a forced success offers
    // nothing to copy.
    bool found = live && !forced && TheState().lobbies.count(handle->lobbyId);
    if (live)
      handle->found = found;
    // The callback runs for a released search as well, with EOS_NotFound unless a result is
    // forced.
    EOS_LobbySearch_FindCallbackInfo info{forced.value_or(found ? EOS_Success : EOS_NotFound), clientData};
    completion(&info);
  });
}

EOS_EResult EOS_LobbySearch_CopySearchResultByIndex(EOS_HLobbySearch handle,
                                                    const EOS_LobbySearch_CopySearchResultByIndexOptions* options,
                                                    EOS_HLobbyDetails* outLobbyDetailsHandle) {
  if (auto forced = Called("EOS_LobbySearch_CopySearchResultByIndex", options->ApiVersion))
    return *forced;
  auto found = TheState().lobbies.find(handle->lobbyId);
  // An id matches at most one lobby, so index 0 is the only valid one. The lobby is looked up
  // again, and one destroyed since the find gives EOS_NotFound.
  if (!handle->found || options->LobbyIndex != 0 || found == TheState().lobbies.end())
    return EOS_NotFound;
  *outLobbyDetailsHandle = NewDetails(found->first, found->second);
  return EOS_Success;
}

void EOS_LobbySearch_Release(EOS_HLobbySearch handle) {
  Called("EOS_LobbySearch_Release", 0);
  --TheState().liveHandles;
  // Without this a find still pending would take the deleted handle for a live one.
  TheState().liveSearches.erase(handle);
  delete handle;
}

EOS_ProductUserId EOS_LobbyDetails_GetLobbyOwner(EOS_HLobbyDetails handle,
                                                 const EOS_LobbyDetails_GetLobbyOwnerOptions* options) {
  // Answers from the snapshot; a forced result of any value becomes a null owner.
  return Called("EOS_LobbyDetails_GetLobbyOwner", options->ApiVersion) ? nullptr : handle->owner;
}

uint32_t EOS_LobbyDetails_GetMemberCount(EOS_HLobbyDetails handle,
                                         const EOS_LobbyDetails_GetMemberCountOptions* options) {
  // Called for its log entry alone: a forced result has no effect on the count.
  Called("EOS_LobbyDetails_GetMemberCount", options->ApiVersion);
  return static_cast<uint32_t>(handle->members.size());
}

EOS_ProductUserId EOS_LobbyDetails_GetMemberByIndex(EOS_HLobbyDetails handle,
                                                    const EOS_LobbyDetails_GetMemberByIndexOptions* options) {
  Called("EOS_LobbyDetails_GetMemberByIndex", options->ApiVersion);
  // An index at or past the end gives null: with two members, 0 and 1 are valid and 2 is not.
  return options->MemberIndex < handle->members.size() ? handle->members[options->MemberIndex] : nullptr;
}

void EOS_LobbyDetails_Release(EOS_HLobbyDetails handle) {
  Called("EOS_LobbyDetails_Release", 0);
  --TheState().liveHandles;
  // No queued work refers to a details handle, since a join copies the lobby id out of it, so it
  // can be deleted at once.
  delete handle;
}

EOS_EResult EOS_P2P_SetRelayControl(EOS_HP2P, const EOS_P2P_SetRelayControlOptions* options) {
  // Stored even if the call is then forced to fail, so a test can read the mode that was asked
  // for.
  TheState().relayControl = options->RelayControl;
  return Result("EOS_P2P_SetRelayControl", options->ApiVersion);
}

// Logs the call and its version only; the port values are not kept.
EOS_EResult EOS_P2P_SetPortRange(EOS_HP2P, const EOS_P2P_SetPortRangeOptions* options) {
  return Result("EOS_P2P_SetPortRange", options->ApiVersion);
}

EOS_EResult EOS_P2P_SetPacketQueueSize(EOS_HP2P, const EOS_P2P_SetPacketQueueSizeOptions* options) {
  // As with the relay mode, the sizes asked for are kept whatever the result.
  TheState().incomingQueueBytes = options->IncomingPacketQueueMaxSizeBytes;
  TheState().outgoingQueueBytes = options->OutgoingPacketQueueMaxSizeBytes;
  return Result("EOS_P2P_SetPacketQueueSize", options->ApiVersion);
}

// The registered callback is fired by the RequestConnection control, on the tick after it is
// queued.
EOS_NotificationId EOS_P2P_AddNotifyPeerConnectionRequest(EOS_HP2P,
                                                          const EOS_P2P_AddNotifyPeerConnectionRequestOptions* options,
                                                          void* clientData,
                                                          EOS_P2P_OnIncomingConnectionRequestCallback notification) {
  return Add("EOS_P2P_AddNotifyPeerConnectionRequest", options->ApiVersion, TheState().connectionRequest, clientData,
             notification);
}

void EOS_P2P_RemoveNotifyPeerConnectionRequest(EOS_HP2P, EOS_NotificationId id) {
  Remove("EOS_P2P_RemoveNotifyPeerConnectionRequest", TheState().connectionRequest, id);
}

// Fires after a connection is accepted, not when a request arrives.
EOS_NotificationId EOS_P2P_AddNotifyPeerConnectionEstablished(
    EOS_HP2P, const EOS_P2P_AddNotifyPeerConnectionEstablishedOptions* options, void* clientData,
    EOS_P2P_OnPeerConnectionEstablishedCallback notification) {
  return Add("EOS_P2P_AddNotifyPeerConnectionEstablished", options->ApiVersion, TheState().connectionEstablished,
             clientData, notification);
}

void EOS_P2P_RemoveNotifyPeerConnectionEstablished(EOS_HP2P, EOS_NotificationId id) {
  Remove("EOS_P2P_RemoveNotifyPeerConnectionEstablished", TheState().connectionEstablished, id);
}

// Fires from the CloseConnection control; nothing in the fake closes a connection by itself.
EOS_NotificationId EOS_P2P_AddNotifyPeerConnectionClosed(EOS_HP2P,
                                                         const EOS_P2P_AddNotifyPeerConnectionClosedOptions* options,
                                                         void* clientData,
                                                         EOS_P2P_OnRemoteConnectionClosedCallback notification) {
  return Add("EOS_P2P_AddNotifyPeerConnectionClosed", options->ApiVersion, TheState().connectionClosed, clientData,
             notification);
}

void EOS_P2P_RemoveNotifyPeerConnectionClosed(EOS_HP2P, EOS_NotificationId id) {
  Remove("EOS_P2P_RemoveNotifyPeerConnectionClosed", TheState().connectionClosed, id);
}

EOS_EResult EOS_P2P_AcceptConnection(EOS_HP2P, const EOS_P2P_AcceptConnectionOptions* options) {
  if (auto forced = Called("EOS_P2P_AcceptConnection", options->ApiVersion))
    return *forced;
  EOS_ProductUserId local = options->LocalUserId;
  EOS_ProductUserId remote = options->RemoteUserId;
  // Copied by value because the caller's socket may be gone by the tick; the notice then points at
  // the closure's copy.
  EOS_P2P_SocketId socket = *options->SocketId;
  // A forced result has returned by now, so it brings no notice. No earlier request is needed:
  // accepting any user leads to an established connection on the next tick, with the network type
  // set at that moment.
  Later([=] {
    EOS_P2P_OnPeerConnectionEstablishedInfo info{};
    info.LocalUserId = local;
    info.RemoteUserId = remote;
    info.SocketId = &socket;
    info.NetworkType = TheState().networkType;
    TheState().connectionEstablished.Notify(info);
  });
  return EOS_Success;
}

EOS_EResult EOS_P2P_SendPacket(EOS_HP2P, const EOS_P2P_SendPacketOptions* options) {
  State& state = TheState();
  // Recorded before the forced result is looked up, so LastSend also shows a send that failed.
  state.lastSend = {options->RemoteUserId ? options->RemoteUserId->text : "", options->SocketId->SocketName,
                    options->Channel,     options->bAllowDelayedDelivery,
                    options->Reliability, options->bDisableAutoAcceptConnection};
  if (auto forced = Called("EOS_P2P_SendPacket", options->ApiVersion))
    return *forced;
  // The peer is an echo: a packet for kPeerUser is kept for Received and queued to come back.
  // After sending {1, 2} and one tick, receiving yields {1, 2} from the peer. Packets to other
  // users succeed and vanish.
  if (options->RemoteUserId == User(kPeerUser)) {
    const auto* data = static_cast<const std::uint8_t*>(options->Data);
    std::vector<std::uint8_t> bytes(data, data + options->DataLengthBytes);
    // Stored as a copy, because the echo moves the bytes away.
    state.peerReceived.push_back(bytes);
    peer::Send(std::move(bytes));
  }
  return EOS_Success;
}

EOS_EResult EOS_P2P_ReceivePacket(EOS_HP2P, const EOS_P2P_ReceivePacketOptions* options,
                                  EOS_ProductUserId* outPeerId, EOS_P2P_SocketId* outSocketId, uint8_t* outChannel,
                                  void* outData, uint32_t* outBytesWritten) {
  if (auto forced = Called("EOS_P2P_ReceivePacket", options->ApiVersion))
    return *forced;
  State& state = TheState();
  // An empty queue is reported as EOS_NotFound, which ends a loop that receives until nothing is
  // left.
  if (state.incoming.empty())
    return EOS_NotFound;
  Packet packet = std::move(state.incoming.front());
  state.incoming.pop_front();
  // A packet larger than the buffer is cut and its rest is lost, as it has already left the queue:
  // 1,170 bytes read into 1,000 give 1,000.
  std::uint32_t count = std::min<std::uint32_t>(options->MaxDataSizeBytes, packet.bytes.size());
  std::memcpy(outData, packet.bytes.data(), count);
  *outBytesWritten = count;
  *outPeerId = packet.sender;
  *outChannel = packet.channel;
  *outSocketId = {};
  outSocketId->ApiVersion = EOS_P2P_SOCKETID_API_LATEST;
  // The socket was zeroed just before, so the byte held back stays as the terminator.
  packet.socketName.copy(outSocketId->SocketName, sizeof(outSocketId->SocketName) - 1);
  return EOS_Success;
}

}  // extern "C"
