/* Our own declarations of the EOS SDK names the online-session library calls, for builds without the SDK:
 * the handles, result codes, option structures with their API versions, enumerators and callbacks it uses. */
#ifndef QUENBRISK_EOS_DECLARATIONS_H
#define QUENBRISK_EOS_DECLARATIONS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares, with C linkage, the part of the EOS C API used for sign-in, lobbies and peer-to-peer
   packets. EOS_Initialize comes first, then EOS_Platform_Create, whose handle yields the Connect,
   Lobby and P2P interfaces. Calls take an options structure that starts with its ApiVersion. Slow
   operations report through a completion callback that returns the caller's clientData, while
   immediate ones return a result or fill an out parameter. Callbacks arrive while the platform is
   ticked. A product user id from Connect then identifies the local user in the lobby and P2P
   calls. */
typedef int32_t EOS_Bool;
/* EOS_Bool is a 32-bit integer, so a flag takes four bytes in an option structure, unlike a C++
   bool. */
#define EOS_TRUE 1
#define EOS_FALSE 0

/* Keep the id that an AddNotify call returns, as the matching RemoveNotify call needs it. Zero
   means that the registration failed. */
typedef uint64_t EOS_NotificationId;
/* This is a pointer to text, so compare ids by content and not with ==. An id received in a
   callback has to be copied if it is needed after the callback returns. */
typedef const char* EOS_LobbyId;

/* The handle types point to structures that are never defined here, so callers can't look inside
   them. Each has its own tag, which lets the compiler tell a lobby handle from a P2P handle. */
typedef struct EOS_PlatformHandle* EOS_HPlatform;
typedef struct EOS_ConnectHandle* EOS_HConnect;
typedef struct EOS_LobbyHandle* EOS_HLobby;
typedef struct EOS_P2PHandle* EOS_HP2P;
typedef struct EOS_LobbySearchHandle* EOS_HLobbySearch;
typedef struct EOS_LobbyDetailsHandle* EOS_HLobbyDetails;
/* Also opaque, and not text: convert it with EOS_ProductUserId_ToString before sending it to
   another machine or logging it. */
typedef struct EOS_ProductUserIdDetails* EOS_ProductUserId;
/* Links a failed login to user creation: the login callback delivers it and EOS_Connect_CreateUser
   consumes it. */
typedef struct EOS_ContinuanceTokenDetails* EOS_ContinuanceToken;

/* Only a part of the SDK's result codes is listed, so a switch over a result needs a default
   branch for the others. */
typedef enum EOS_EResult {
  EOS_Success = 0,
  EOS_NotFound = 13,
  EOS_DuplicateNotAllowed = 14,
  EOS_InvalidUser = 3,
  EOS_LimitExceeded = 16
} EOS_EResult;

/* The returned text belongs to the SDK; the caller doesn't free it. */
const char* EOS_EResult_ToString(EOS_EResult result);

/* Platform */

#define EOS_INITIALIZE_API_LATEST 5
typedef struct EOS_InitializeOptions {
  int32_t ApiVersion;
  /* The three allocator hooks go together: leave all of them null to use the SDK's default
     allocation. They are typed void*, so a function pointer needs a cast. */
  void* AllocateMemoryFunction;
  void* ReallocateMemoryFunction;
  void* ReleaseMemoryFunction;
  const char* ProductName;
  const char* ProductVersion;
} EOS_InitializeOptions;

/* Needed once per process, before a platform is created. */
EOS_EResult EOS_Initialize(const EOS_InitializeOptions* options);
/* Comes last, after the platforms have been released. The SDK can't be initialized again in the
   same process afterwards. */
EOS_EResult EOS_Shutdown(void);

#define EOS_PF_DISABLE_OVERLAY 0x00004

typedef struct EOS_Platform_ClientCredentials {
  const char* ClientId;
  const char* ClientSecret;
} EOS_Platform_ClientCredentials;

#define EOS_PLATFORM_OPTIONS_API_LATEST 15
typedef struct EOS_Platform_Options {
  int32_t ApiVersion;
  /* Has to be null. */
  void* Reserved;
  const char* ProductId;
  const char* SandboxId;
  /* Embedded by value, unlike the plain string pointers around it, so its two fields are filled in
     place. */
  EOS_Platform_ClientCredentials ClientCredentials;
  EOS_Bool bIsServer;
  const char* EncryptionKey;
  const char* OverrideCountryCode;
  const char* OverrideLocaleCode;
  const char* DeploymentId;
  uint64_t Flags;
  const char* CacheDirectory;
  /* Limits the work done in one EOS_Platform_Tick; zero lets a tick do all the work that is
     waiting. */
  uint32_t TickBudgetInMilliseconds;
  /* Null leaves the voice features off. */
  const void* RTCOptions;
} EOS_Platform_Options;

/* Failure shows as a null handle and not as a result code, so check it before asking for the
   interfaces. */
EOS_HPlatform EOS_Platform_Create(const EOS_Platform_Options* options);
/* Has to be called regularly. Completions and notifications run inside it on the calling thread;
   without ticks, a pending login or lobby request never reports back. */
void EOS_Platform_Tick(EOS_HPlatform platform);
/* Also ends the interface handles taken from this platform, so stop using them first. */
void EOS_Platform_Release(EOS_HPlatform platform);
/* The three interface handles belong to the platform and have no release call of their own. */
EOS_HConnect EOS_Platform_GetConnectInterface(EOS_HPlatform platform);
EOS_HLobby EOS_Platform_GetLobbyInterface(EOS_HPlatform platform);
EOS_HP2P EOS_Platform_GetP2PInterface(EOS_HPlatform platform);

/* Product user ids */

EOS_EResult EOS_ProductUserId_ToString(EOS_ProductUserId userId, char* outBuffer, int32_t* inOutBufferLength);
/* Turns text from EOS_ProductUserId_ToString back into a handle, for example when a peer's id
   arrives as a string. */
EOS_ProductUserId EOS_ProductUserId_FromString(const char* text);

/* Connect */

#define EOS_CONNECT_ADDNOTIFYAUTHEXPIRATION_API_LATEST 1
typedef struct EOS_Connect_AddNotifyAuthExpirationOptions {
  int32_t ApiVersion;
} EOS_Connect_AddNotifyAuthExpirationOptions;

typedef struct EOS_Connect_AuthExpirationCallbackInfo {
  void* ClientData;
  EOS_ProductUserId LocalUserId;
} EOS_Connect_AuthExpirationCallbackInfo;
/* Fires shortly before the login runs out. The handler should log in again to keep the session
   alive. */
typedef void (*EOS_Connect_OnAuthExpirationCallback)(const EOS_Connect_AuthExpirationCallbackInfo* data);

EOS_NotificationId EOS_Connect_AddNotifyAuthExpiration(EOS_HConnect handle,
                                                       const EOS_Connect_AddNotifyAuthExpirationOptions* options,
                                                       void* clientData,
                                                       EOS_Connect_OnAuthExpirationCallback notification);
void EOS_Connect_RemoveNotifyAuthExpiration(EOS_HConnect handle, EOS_NotificationId id);

#define EOS_CONNECT_CREATEDEVICEID_API_LATEST 1
typedef struct EOS_Connect_CreateDeviceIdOptions {
  int32_t ApiVersion;
  const char* DeviceModel;
} EOS_Connect_CreateDeviceIdOptions;

/* EOS_DuplicateNotAllowed means that this device already has an id, so login can go ahead just as
   after EOS_Success. */
typedef struct EOS_Connect_CreateDeviceIdCallbackInfo {
  EOS_EResult ResultCode;
  void* ClientData;
} EOS_Connect_CreateDeviceIdCallbackInfo;
typedef void (*EOS_Connect_OnCreateDeviceIdCallback)(const EOS_Connect_CreateDeviceIdCallbackInfo* data);

void EOS_Connect_CreateDeviceId(EOS_HConnect handle, const EOS_Connect_CreateDeviceIdOptions* options,
                                void* clientData, EOS_Connect_OnCreateDeviceIdCallback completion);

typedef enum EOS_EExternalCredentialType {
  EOS_ECT_DEVICEID_ACCESS_TOKEN = 3
} EOS_EExternalCredentialType;

#define EOS_CONNECT_CREDENTIALS_API_LATEST 1
typedef struct EOS_Connect_Credentials {
  int32_t ApiVersion;
  /* Stays null for a device id login, since the SDK keeps that credential itself. */
  const char* Token;
  EOS_EExternalCredentialType Type;
} EOS_Connect_Credentials;

#define EOS_CONNECT_USERLOGININFO_API_LATEST 2
typedef struct EOS_Connect_UserLoginInfo {
  int32_t ApiVersion;
  /* A device id carries no account name, so this type of login has to supply one here. */
  const char* DisplayName;
} EOS_Connect_UserLoginInfo;

#define EOS_CONNECT_LOGIN_API_LATEST 2
typedef struct EOS_Connect_LoginOptions {
  int32_t ApiVersion;
  const EOS_Connect_Credentials* Credentials;
  const EOS_Connect_UserLoginInfo* UserLoginInfo;
} EOS_Connect_LoginOptions;

/* Two results lead onward. EOS_Success brings a usable LocalUserId. EOS_InvalidUser with a
   ContinuanceToken means that the credential is good but has no product user yet, and the token
   goes to EOS_Connect_CreateUser. */
typedef struct EOS_Connect_LoginCallbackInfo {
  EOS_EResult ResultCode;
  void* ClientData;
  EOS_ProductUserId LocalUserId;
  EOS_ContinuanceToken ContinuanceToken;
} EOS_Connect_LoginCallbackInfo;
typedef void (*EOS_Connect_OnLoginCallback)(const EOS_Connect_LoginCallbackInfo* data);

void EOS_Connect_Login(EOS_HConnect handle, const EOS_Connect_LoginOptions* options, void* clientData,
                       EOS_Connect_OnLoginCallback completion);

#define EOS_CONNECT_CREATEUSER_API_LATEST 1
typedef struct EOS_Connect_CreateUserOptions {
  int32_t ApiVersion;
  EOS_ContinuanceToken ContinuanceToken;
} EOS_Connect_CreateUserOptions;

/* On success the new user is already logged in, so LocalUserId can be used without a second login. */
typedef struct EOS_Connect_CreateUserCallbackInfo {
  EOS_EResult ResultCode;
  void* ClientData;
  EOS_ProductUserId LocalUserId;
} EOS_Connect_CreateUserCallbackInfo;
typedef void (*EOS_Connect_OnCreateUserCallback)(const EOS_Connect_CreateUserCallbackInfo* data);

void EOS_Connect_CreateUser(EOS_HConnect handle, const EOS_Connect_CreateUserOptions* options, void* clientData,
                            EOS_Connect_OnCreateUserCallback completion);

/* Lobby */

typedef enum EOS_ELobbyPermissionLevel {
  EOS_LPL_PUBLICADVERTISED = 0
} EOS_ELobbyPermissionLevel;

/* LEFT, DISCONNECTED and KICKED each take one member out. PROMOTED names the member who became the
   owner, and CLOSED ends the lobby for everyone. */
typedef enum EOS_ELobbyMemberStatus {
  EOS_LMS_JOINED = 0,
  EOS_LMS_LEFT = 1,
  EOS_LMS_DISCONNECTED = 2,
  EOS_LMS_KICKED = 3,
  EOS_LMS_PROMOTED = 4,
  EOS_LMS_CLOSED = 5
} EOS_ELobbyMemberStatus;

#define EOS_LOBBY_ADDNOTIFYLOBBYMEMBERSTATUSRECEIVED_API_LATEST 1
typedef struct EOS_Lobby_AddNotifyLobbyMemberStatusReceivedOptions {
  int32_t ApiVersion;
} EOS_Lobby_AddNotifyLobbyMemberStatusReceivedOptions;

/* The registration has no lobby filter, so compare LobbyId with the current lobby before acting.
   TargetUserId is the member whose status changed, which may be the local user. */
typedef struct EOS_Lobby_LobbyMemberStatusReceivedCallbackInfo {
  void* ClientData;
  EOS_LobbyId LobbyId;
  EOS_ProductUserId TargetUserId;
  EOS_ELobbyMemberStatus CurrentStatus;
} EOS_Lobby_LobbyMemberStatusReceivedCallbackInfo;
typedef void (*EOS_Lobby_OnLobbyMemberStatusReceivedCallback)(
    const EOS_Lobby_LobbyMemberStatusReceivedCallbackInfo* data);

EOS_NotificationId EOS_Lobby_AddNotifyLobbyMemberStatusReceived(
    EOS_HLobby handle, const EOS_Lobby_AddNotifyLobbyMemberStatusReceivedOptions* options, void* clientData,
    EOS_Lobby_OnLobbyMemberStatusReceivedCallback notification);
void EOS_Lobby_RemoveNotifyLobbyMemberStatusReceived(EOS_HLobby handle, EOS_NotificationId id);

#define EOS_LOBBY_CREATELOBBY_API_LATEST 10
typedef struct EOS_Lobby_CreateLobbyOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  uint32_t MaxLobbyMembers;
  EOS_ELobbyPermissionLevel PermissionLevel;
  EOS_Bool bPresenceEnabled;
  EOS_Bool bAllowInvites;
  /* Groups lobbies for searching and must be set. */
  const char* BucketId;
  /* When true, ownership doesn't pass to another member after the owner is gone. */
  EOS_Bool bDisableHostMigration;
  EOS_Bool bEnableRTCRoom;
  const void* LocalRTCOptions;
  /* Null lets the service generate the id; otherwise the caller's own id is used. */
  EOS_LobbyId LobbyId;
  EOS_Bool bEnableJoinById;
  /* When true, a kicked member can come back only by invitation. */
  EOS_Bool bRejoinAfterKickRequiresInvite;
} EOS_Lobby_CreateLobbyOptions;

/* LobbyId is the id to share with others who want to join, and is meaningful only when ResultCode
   is EOS_Success. */
typedef struct EOS_Lobby_CreateLobbyCallbackInfo {
  EOS_EResult ResultCode;
  void* ClientData;
  EOS_LobbyId LobbyId;
} EOS_Lobby_CreateLobbyCallbackInfo;
typedef void (*EOS_Lobby_OnCreateLobbyCallback)(const EOS_Lobby_CreateLobbyCallbackInfo* data);

void EOS_Lobby_CreateLobby(EOS_HLobby handle, const EOS_Lobby_CreateLobbyOptions* options, void* clientData,
                           EOS_Lobby_OnCreateLobbyCallback completion);

#define EOS_LOBBY_DESTROYLOBBY_API_LATEST 1
/* Only the owner can destroy a lobby; other members use EOS_Lobby_LeaveLobby. */
typedef struct EOS_Lobby_DestroyLobbyOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  EOS_LobbyId LobbyId;
} EOS_Lobby_DestroyLobbyOptions;

typedef struct EOS_Lobby_DestroyLobbyCallbackInfo {
  EOS_EResult ResultCode;
  void* ClientData;
  EOS_LobbyId LobbyId;
} EOS_Lobby_DestroyLobbyCallbackInfo;
typedef void (*EOS_Lobby_OnDestroyLobbyCallback)(const EOS_Lobby_DestroyLobbyCallbackInfo* data);

void EOS_Lobby_DestroyLobby(EOS_HLobby handle, const EOS_Lobby_DestroyLobbyOptions* options, void* clientData,
                            EOS_Lobby_OnDestroyLobbyCallback completion);

#define EOS_LOBBY_LEAVELOBBY_API_LATEST 1
typedef struct EOS_Lobby_LeaveLobbyOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  EOS_LobbyId LobbyId;
} EOS_Lobby_LeaveLobbyOptions;

typedef struct EOS_Lobby_LeaveLobbyCallbackInfo {
  EOS_EResult ResultCode;
  void* ClientData;
  EOS_LobbyId LobbyId;
} EOS_Lobby_LeaveLobbyCallbackInfo;
typedef void (*EOS_Lobby_OnLeaveLobbyCallback)(const EOS_Lobby_LeaveLobbyCallbackInfo* data);

void EOS_Lobby_LeaveLobby(EOS_HLobby handle, const EOS_Lobby_LeaveLobbyOptions* options, void* clientData,
                          EOS_Lobby_OnLeaveLobbyCallback completion);

#define EOS_LOBBY_JOINLOBBY_API_LATEST 5
/* Joining takes a details handle and not an id. Starting from an id, the path is: create a search,
   set the lobby id, find, copy result 0, then join with that handle. */
typedef struct EOS_Lobby_JoinLobbyOptions {
  int32_t ApiVersion;
  EOS_HLobbyDetails LobbyDetailsHandle;
  EOS_ProductUserId LocalUserId;
  EOS_Bool bPresenceEnabled;
  const void* LocalRTCOptions;
} EOS_Lobby_JoinLobbyOptions;

typedef struct EOS_Lobby_JoinLobbyCallbackInfo {
  EOS_EResult ResultCode;
  void* ClientData;
  EOS_LobbyId LobbyId;
} EOS_Lobby_JoinLobbyCallbackInfo;
typedef void (*EOS_Lobby_OnJoinLobbyCallback)(const EOS_Lobby_JoinLobbyCallbackInfo* data);

void EOS_Lobby_JoinLobby(EOS_HLobby handle, const EOS_Lobby_JoinLobbyOptions* options, void* clientData,
                         EOS_Lobby_OnJoinLobbyCallback completion);

#define EOS_LOBBY_COPYLOBBYDETAILSHANDLE_API_LATEST 1
typedef struct EOS_Lobby_CopyLobbyDetailsHandleOptions {
  int32_t ApiVersion;
  EOS_LobbyId LobbyId;
  EOS_ProductUserId LocalUserId;
} EOS_Lobby_CopyLobbyDetailsHandleOptions;

/* Gives access to the owner and members of a lobby the local user is in. The handle belongs to the
   caller, who frees it with EOS_LobbyDetails_Release. */
EOS_EResult EOS_Lobby_CopyLobbyDetailsHandle(EOS_HLobby handle, const EOS_Lobby_CopyLobbyDetailsHandleOptions* options,
                                             EOS_HLobbyDetails* outLobbyDetailsHandle);

#define EOS_LOBBY_CREATELOBBYSEARCH_API_LATEST 1
typedef struct EOS_Lobby_CreateLobbySearchOptions {
  int32_t ApiVersion;
  uint32_t MaxResults;
} EOS_Lobby_CreateLobbySearchOptions;

/* The new search handle belongs to the caller and ends with EOS_LobbySearch_Release. */
EOS_EResult EOS_Lobby_CreateLobbySearch(EOS_HLobby handle, const EOS_Lobby_CreateLobbySearchOptions* options,
                                        EOS_HLobbySearch* outLobbySearchHandle);

/* Lobby search */

#define EOS_LOBBYSEARCH_SETLOBBYID_API_LATEST 1
typedef struct EOS_LobbySearch_SetLobbyIdOptions {
  int32_t ApiVersion;
  EOS_LobbyId LobbyId;
} EOS_LobbySearch_SetLobbyIdOptions;

/* Sets the search criterion, so it has to come before EOS_LobbySearch_Find. */
EOS_EResult EOS_LobbySearch_SetLobbyId(EOS_HLobbySearch handle, const EOS_LobbySearch_SetLobbyIdOptions* options);

#define EOS_LOBBYSEARCH_FIND_API_LATEST 1
typedef struct EOS_LobbySearch_FindOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
} EOS_LobbySearch_FindOptions;

/* Carries no results. They stay in the search handle, which therefore has to be kept until they
   have been copied; passing the handle or its owner through ClientData lets the callback reach it. */
typedef struct EOS_LobbySearch_FindCallbackInfo {
  EOS_EResult ResultCode;
  void* ClientData;
} EOS_LobbySearch_FindCallbackInfo;
typedef void (*EOS_LobbySearch_OnFindCallback)(const EOS_LobbySearch_FindCallbackInfo* data);

void EOS_LobbySearch_Find(EOS_HLobbySearch handle, const EOS_LobbySearch_FindOptions* options, void* clientData,
                          EOS_LobbySearch_OnFindCallback completion);

#define EOS_LOBBYSEARCH_COPYSEARCHRESULTBYINDEX_API_LATEST 1
typedef struct EOS_LobbySearch_CopySearchResultByIndexOptions {
  int32_t ApiVersion;
  /* Counts from zero; a search by lobby id yields at most one result, at index 0. */
  uint32_t LobbyIndex;
} EOS_LobbySearch_CopySearchResultByIndexOptions;

EOS_EResult EOS_LobbySearch_CopySearchResultByIndex(EOS_HLobbySearch handle,
                                                    const EOS_LobbySearch_CopySearchResultByIndexOptions* options,
                                                    EOS_HLobbyDetails* outLobbyDetailsHandle);
/* Details handles copied from the search are separate and need their own release. */
void EOS_LobbySearch_Release(EOS_HLobbySearch handle);

/* Lobby details */

#define EOS_LOBBYDETAILS_GETLOBBYOWNER_API_LATEST 1
typedef struct EOS_LobbyDetails_GetLobbyOwnerOptions {
  int32_t ApiVersion;
} EOS_LobbyDetails_GetLobbyOwnerOptions;

EOS_ProductUserId EOS_LobbyDetails_GetLobbyOwner(EOS_HLobbyDetails handle,
                                                 const EOS_LobbyDetails_GetLobbyOwnerOptions* options);

#define EOS_LOBBYDETAILS_GETMEMBERCOUNT_API_LATEST 1
typedef struct EOS_LobbyDetails_GetMemberCountOptions {
  int32_t ApiVersion;
} EOS_LobbyDetails_GetMemberCountOptions;

/* Bounds the loop over EOS_LobbyDetails_GetMemberByIndex: a count of 3 allows the indices 0, 1 and
   2. */
uint32_t EOS_LobbyDetails_GetMemberCount(EOS_HLobbyDetails handle, const EOS_LobbyDetails_GetMemberCountOptions* options);

#define EOS_LOBBYDETAILS_GETMEMBERBYINDEX_API_LATEST 1
typedef struct EOS_LobbyDetails_GetMemberByIndexOptions {
  int32_t ApiVersion;
  uint32_t MemberIndex;
} EOS_LobbyDetails_GetMemberByIndexOptions;

EOS_ProductUserId EOS_LobbyDetails_GetMemberByIndex(EOS_HLobbyDetails handle,
                                                    const EOS_LobbyDetails_GetMemberByIndexOptions* options);
void EOS_LobbyDetails_Release(EOS_HLobbyDetails handle);

/* P2P */

#define EOS_P2P_SOCKETID_API_LATEST 1
typedef struct EOS_P2P_SocketId {
  int32_t ApiVersion;
  /* Room for 32 characters and the terminating zero. The text is stored inside the structure, and
     both peers have to use the same name to reach each other. */
  char SocketName[33];
} EOS_P2P_SocketId;

/* AllowRelays uses a relay when no direct path is found; ForceRelays sends everything through
   relays, which hides the peers' IP addresses from each other. */
typedef enum EOS_ERelayControl {
  EOS_RC_AllowRelays = 1,
  EOS_RC_ForceRelays = 2
} EOS_ERelayControl;

typedef enum EOS_EPacketReliability {
  EOS_PR_ReliableOrdered = 2
} EOS_EPacketReliability;

typedef int32_t EOS_ENetworkConnectionType;

#define EOS_P2P_SETRELAYCONTROL_API_LATEST 1
typedef struct EOS_P2P_SetRelayControlOptions {
  int32_t ApiVersion;
  EOS_ERelayControl RelayControl;
} EOS_P2P_SetRelayControlOptions;

EOS_EResult EOS_P2P_SetRelayControl(EOS_HP2P handle, const EOS_P2P_SetRelayControlOptions* options);

#define EOS_P2P_SETPORTRANGE_API_LATEST 1
typedef struct EOS_P2P_SetPortRangeOptions {
  int32_t ApiVersion;
  uint16_t Port;
  /* Counts ports after Port: 7000 with 9 additional ports covers 7000 to 7009. */
  uint16_t MaxAdditionalPortsToTry;
} EOS_P2P_SetPortRangeOptions;

EOS_EResult EOS_P2P_SetPortRange(EOS_HP2P handle, const EOS_P2P_SetPortRangeOptions* options);

#define EOS_P2P_SETPACKETQUEUESIZE_API_LATEST 1
typedef struct EOS_P2P_SetPacketQueueSizeOptions {
  int32_t ApiVersion;
  /* Both limits are in bytes and not in packets. */
  uint64_t IncomingPacketQueueMaxSizeBytes;
  uint64_t OutgoingPacketQueueMaxSizeBytes;
} EOS_P2P_SetPacketQueueSizeOptions;

EOS_EResult EOS_P2P_SetPacketQueueSize(EOS_HP2P handle, const EOS_P2P_SetPacketQueueSizeOptions* options);

#define EOS_P2P_ADDNOTIFYPEERCONNECTIONREQUEST_API_LATEST 1
typedef struct EOS_P2P_AddNotifyPeerConnectionRequestOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  /* Restricts the notification to one socket name; null reports requests on any socket. */
  const EOS_P2P_SocketId* SocketId;
} EOS_P2P_AddNotifyPeerConnectionRequestOptions;

/* RemoteUserId and SocketId identify the request, and the same pair goes into
   EOS_P2P_AcceptConnection to let the peer in. */
typedef struct EOS_P2P_OnIncomingConnectionRequestInfo {
  void* ClientData;
  EOS_ProductUserId LocalUserId;
  EOS_ProductUserId RemoteUserId;
  const EOS_P2P_SocketId* SocketId;
} EOS_P2P_OnIncomingConnectionRequestInfo;
typedef void (*EOS_P2P_OnIncomingConnectionRequestCallback)(const EOS_P2P_OnIncomingConnectionRequestInfo* data);

EOS_NotificationId EOS_P2P_AddNotifyPeerConnectionRequest(EOS_HP2P handle,
                                                          const EOS_P2P_AddNotifyPeerConnectionRequestOptions* options,
                                                          void* clientData,
                                                          EOS_P2P_OnIncomingConnectionRequestCallback notification);
void EOS_P2P_RemoveNotifyPeerConnectionRequest(EOS_HP2P handle, EOS_NotificationId id);

#define EOS_P2P_ADDNOTIFYPEERCONNECTIONESTABLISHED_API_LATEST 1
typedef struct EOS_P2P_AddNotifyPeerConnectionEstablishedOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  const EOS_P2P_SocketId* SocketId;
} EOS_P2P_AddNotifyPeerConnectionEstablishedOptions;

typedef struct EOS_P2P_OnPeerConnectionEstablishedInfo {
  void* ClientData;
  EOS_ProductUserId LocalUserId;
  EOS_ProductUserId RemoteUserId;
  const EOS_P2P_SocketId* SocketId;
  EOS_ENetworkConnectionType NetworkType;
} EOS_P2P_OnPeerConnectionEstablishedInfo;
typedef void (*EOS_P2P_OnPeerConnectionEstablishedCallback)(const EOS_P2P_OnPeerConnectionEstablishedInfo* data);

EOS_NotificationId EOS_P2P_AddNotifyPeerConnectionEstablished(
    EOS_HP2P handle, const EOS_P2P_AddNotifyPeerConnectionEstablishedOptions* options, void* clientData,
    EOS_P2P_OnPeerConnectionEstablishedCallback notification);
void EOS_P2P_RemoveNotifyPeerConnectionEstablished(EOS_HP2P handle, EOS_NotificationId id);

#define EOS_P2P_ADDNOTIFYPEERCONNECTIONCLOSED_API_LATEST 1
typedef struct EOS_P2P_AddNotifyPeerConnectionClosedOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  const EOS_P2P_SocketId* SocketId;
} EOS_P2P_AddNotifyPeerConnectionClosedOptions;

typedef struct EOS_P2P_OnRemoteConnectionClosedInfo {
  void* ClientData;
  EOS_ProductUserId LocalUserId;
  EOS_ProductUserId RemoteUserId;
  const EOS_P2P_SocketId* SocketId;
} EOS_P2P_OnRemoteConnectionClosedInfo;
typedef void (*EOS_P2P_OnRemoteConnectionClosedCallback)(const EOS_P2P_OnRemoteConnectionClosedInfo* data);

EOS_NotificationId EOS_P2P_AddNotifyPeerConnectionClosed(EOS_HP2P handle,
                                                         const EOS_P2P_AddNotifyPeerConnectionClosedOptions* options,
                                                         void* clientData,
                                                         EOS_P2P_OnRemoteConnectionClosedCallback notification);
void EOS_P2P_RemoveNotifyPeerConnectionClosed(EOS_HP2P handle, EOS_NotificationId id);

#define EOS_P2P_ACCEPTCONNECTION_API_LATEST 1
typedef struct EOS_P2P_AcceptConnectionOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  EOS_ProductUserId RemoteUserId;
  const EOS_P2P_SocketId* SocketId;
} EOS_P2P_AcceptConnectionOptions;

EOS_EResult EOS_P2P_AcceptConnection(EOS_HP2P handle, const EOS_P2P_AcceptConnectionOptions* options);

#define EOS_P2P_SENDPACKET_API_LATEST 3
typedef struct EOS_P2P_SendPacketOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  EOS_ProductUserId RemoteUserId;
  const EOS_P2P_SocketId* SocketId;
  /* Lets one connection carry up to 256 separate streams; the receiver gets the number back
     through outChannel. */
  uint8_t Channel;
  /* A single packet holds at most 1170 bytes, so larger data has to be split by the caller. */
  uint32_t DataLengthBytes;
  const void* Data;
  /* When false, a packet sent before the connection is open is dropped; when true, it waits in the
     queue. */
  EOS_Bool bAllowDelayedDelivery;
  EOS_EPacketReliability Reliability;
  /* When true, sending doesn't accept a peer's pending request by itself, so
     EOS_P2P_AcceptConnection is needed. */
  EOS_Bool bDisableAutoAcceptConnection;
} EOS_P2P_SendPacketOptions;

/* Success means that the packet was accepted for sending, not that the peer has received it. */
EOS_EResult EOS_P2P_SendPacket(EOS_HP2P handle, const EOS_P2P_SendPacketOptions* options);

#define EOS_P2P_RECEIVEPACKET_API_LATEST 2
typedef struct EOS_P2P_ReceivePacketOptions {
  int32_t ApiVersion;
  EOS_ProductUserId LocalUserId;
  uint32_t MaxDataSizeBytes;
  const uint8_t* RequestedChannel; /* null: any channel */
} EOS_P2P_ReceivePacketOptions;

/* Takes one packet per call, so call it repeatedly until it returns EOS_NotFound, which means that
   the queue is empty. outData needs room for MaxDataSizeBytes, and only the first *outBytesWritten
   bytes are valid afterwards. */
EOS_EResult EOS_P2P_ReceivePacket(EOS_HP2P handle, const EOS_P2P_ReceivePacketOptions* options,
                                  EOS_ProductUserId* outPeerId, EOS_P2P_SocketId* outSocketId, uint8_t* outChannel,
                                  void* outData, uint32_t* outBytesWritten);

#ifdef __cplusplus
}
#endif

#endif
