// Creating the one session of the process over a fresh SDK platform, and tearing it down with the lobby exit.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bridge.h"
#include "lobby.h"
#include "login.h"
#include "peer_channel.h"
#include "quenbrisk_eos.h"

namespace quenbrisk_eos {
namespace {

// Brings up the SDK, a platform and a heap-allocated Bridge behind a C entry point, and takes them
// down again behind another. The Bridge's address is the client data of the notifications
// registered here, so these are removed before it is freed. Device login starts last, once
// interfaces, P2P settings and notifications are in place. Destruction blocks, ticking the
// platform itself while a lobby exit is outstanding. The `active` flag joins both halves: set
// after initialisation and cleared after shutdown, it refuses a second session in between.
constexpr std::uint64_t kPacketQueueBytes = 8'388'608;
constexpr auto kLobbyExitWait = std::chrono::seconds(3);
constexpr auto kLobbyExitTick = std::chrono::milliseconds(5);

// Set while the SDK is initialised for the process's one session.
bool active = false;

// Any result other than EOS_Success counts as failure; the creator then returns null with `active`
// still false and nothing to shut down.
bool InitializeSdk() {
  EOS_InitializeOptions options{};
  options.ApiVersion = EOS_INITIALIZE_API_LATEST;
  options.AllocateMemoryFunction = nullptr;
  options.ReallocateMemoryFunction = nullptr;
  options.ReleaseMemoryFunction = nullptr;
  options.ProductName = "Quenbrisk";
  options.ProductVersion = "0.3.0-eos-preview";
  return EOS_Initialize(&options) == EOS_Success;
}

// Hands the caller's strings on unchanged. A null handle is the one sign of failure, and the
// caller then has to undo the SDK initialisation.
EOS_HPlatform CreatePlatform(const char* productId, const char* sandboxId, const char* deploymentId,
                             const char* clientId, const char* clientSecret, const char* cacheDirectory) {
  EOS_Platform_Options options{};
  options.ApiVersion = EOS_PLATFORM_OPTIONS_API_LATEST;
  options.ProductId = productId;
  options.SandboxId = sandboxId;
  options.ClientCredentials.ClientId = clientId;
  options.ClientCredentials.ClientSecret = clientSecret;
  options.DeploymentId = deploymentId;
  options.CacheDirectory = cacheDirectory;
  options.Flags = EOS_PF_DISABLE_OVERLAY;
  options.bIsServer = EOS_FALSE;
  return EOS_Platform_Create(&options);
}

// Relay mode, port and queues; a failure leaves only an error text.
void ConfigureP2P(Bridge& bridge, bool forceRelay) {
  EOS_P2P_SetRelayControlOptions relay{};
  relay.ApiVersion = EOS_P2P_SETRELAYCONTROL_API_LATEST;
  relay.RelayControl = forceRelay ? EOS_RC_ForceRelays : EOS_RC_AllowRelays;
  // The verdict is dropped, so the port and the queues are still set after a failure here.
  bridge.succeeded("Set relay mode", EOS_P2P_SetRelayControl(bridge.p2p, &relay));

  EOS_P2P_SetPortRangeOptions ports{};
  ports.ApiVersion = EOS_P2P_SETPORTRANGE_API_LATEST;
  // Port 0 leaves the choice to the operating system, and the count of additional ports has to be
  // 0 with it.
  ports.Port = 0;
  ports.MaxAdditionalPortsToTry = 0;
  bridge.succeeded("Set P2P port", EOS_P2P_SetPortRange(bridge.p2p, &ports));

  EOS_P2P_SetPacketQueueSizeOptions queues{};
  queues.ApiVersion = EOS_P2P_SETPACKETQUEUESIZE_API_LATEST;
  // 8 MiB each way: at 1,170 bytes a packet that is at most 7,169 full packets, counting payload
  // alone.
  queues.IncomingPacketQueueMaxSizeBytes = kPacketQueueBytes;
  queues.OutgoingPacketQueueMaxSizeBytes = kPacketQueueBytes;
  bridge.succeeded("Set packet queues", EOS_P2P_SetPacketQueueSize(bridge.p2p, &queues));
}

void RegisterSessionNotifications(Bridge& bridge) {
  EOS_Connect_AddNotifyAuthExpirationOptions expiry{};
  expiry.ApiVersion = EOS_CONNECT_ADDNOTIFYAUTHEXPIRATION_API_LATEST;
  bridge.authExpiration = EOS_Connect_AddNotifyAuthExpiration(bridge.connect, &expiry, &bridge, expired);
  EOS_Lobby_AddNotifyLobbyMemberStatusReceivedOptions members{};
  members.ApiVersion = EOS_LOBBY_ADDNOTIFYLOBBYMEMBERSTATUSRECEIVED_API_LATEST;
  bridge.memberStatus = EOS_Lobby_AddNotifyLobbyMemberStatusReceived(bridge.lobby, &members, &bridge, memberChanged);
  // Zero is the invalid notification id. One failed registration sets the error, yet the session
  // goes on, and the id that did succeed is kept for removal.
  if (!bridge.authExpiration || !bridge.memberStatus)
    bridge.error = "EOS identity/lobby notifications could not be registered.";
}

// Runs before the lobby exit, so the ticks spent waiting there no longer reach `memberChanged` or
// `expired`. Zeroing the ids makes a repeated call skip both removals.
void RemoveSessionNotifications(Bridge& bridge) {
  RemovePeerNotifications(bridge);
  if (bridge.authExpiration)
    EOS_Connect_RemoveNotifyAuthExpiration(bridge.connect, bridge.authExpiration);
  if (bridge.memberStatus)
    EOS_Lobby_RemoveNotifyLobbyMemberStatusReceived(bridge.lobby, bridge.memberStatus);
  bridge.authExpiration = 0;
  bridge.memberStatus = 0;
}

// Ticks the platform every 5 ms until the lobby exit completes, for at most 3 seconds from the request.
void ExitLobby(Bridge& bridge) {
  // Taken before the request, so time spent in StartLobbyExit counts toward the three seconds.
  auto requested = std::chrono::steady_clock::now();
  StartLobbyExit(bridge);
  while (!bridge.lobbyExitDone && std::chrono::steady_clock::now() - requested < kLobbyExitWait) {
    EOS_Platform_Tick(bridge.platform);
    // SDK callbacks run inside the tick, so the flag is checked again here; otherwise a finished
    // exit would still cost one more sleep.
    if (bridge.lobbyExitDone)
      break;
    std::this_thread::sleep_for(kLobbyExitTick);
  }
}

}  // namespace
}  // namespace quenbrisk_eos

using namespace quenbrisk_eos;

extern "C" qnbr_eos_bridge* qnbr_eos_create(const char* productId, const char* sandboxId, const char* deploymentId,
                                            const char* clientId, const char* clientSecret,
                                            const char* cacheDirectory, const char* displayName, int forceRelay) {
  // The flag is tested first, so the SDK is not initialised again while a session is live.
  if (active || !InitializeSdk())
    return nullptr;
  active = true;
  auto bridge = std::make_unique<Bridge>();
  bridge->displayName = TextOrEmpty(displayName);
  bridge->platform = CreatePlatform(productId, sandboxId, deploymentId, clientId, clientSecret, cacheDirectory);
  if (!bridge->platform) {
    // Nothing has been registered with the Bridge's address yet, so undoing the initialisation is
    // enough and the unique_ptr frees the Bridge.
    EOS_Shutdown();
    active = false;
    return nullptr;
  }
  bridge->connect = EOS_Platform_GetConnectInterface(bridge->platform);
  bridge->lobby = EOS_Platform_GetLobbyInterface(bridge->platform);
  bridge->p2p = EOS_Platform_GetP2PInterface(bridge->platform);
  bridge->socketId.ApiVersion = EOS_P2P_SOCKETID_API_LATEST;
  std::snprintf(bridge->socketId.SocketName, sizeof(bridge->socketId.SocketName), "%s", kSocketName);
  ConfigureP2P(*bridge, forceRelay != 0);
  RegisterSessionNotifications(*bridge);
  StartDeviceLogin(*bridge);
  // Ownership passes to the C caller, who gives it back through qnbr_eos_destroy.
  return bridge.release();
}

extern "C" void qnbr_eos_destroy(qnbr_eos_bridge* session) {
  if (!session)
    return;
  // Takes ownership back; the Bridge is freed on return, after the SDK has been shut down.
  std::unique_ptr<Bridge> bridge(session);
  // Set before ExitLobby ticks, so callbacks that run there can already see it.
  bridge->shuttingDown = true;
  RemoveSessionNotifications(*bridge);
  if (!bridge->lobbyId.empty())
    ExitLobby(*bridge);
  // Reached after a timed-out exit too. The handles go back while the platform they came from
  // still exists.
  ReleaseLobbyHandles(*bridge);
  EOS_Platform_Release(bridge->platform);
  EOS_Shutdown();
  active = false;
}
