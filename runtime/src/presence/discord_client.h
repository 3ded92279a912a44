// One Discord IPC client: the start-up presence, the guest's own application id and activities, and the
// connection with its retry hold-off. Tests make their own; the process uses the one in discord_presence.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_ipc.h"
#include "presence/discord_activity.h"

namespace DiscordPresence {
struct ClientOptions {
  std::vector<std::filesystem::path> socketDirectories;  // each searched for discord-ipc-0 .. discord-ipc-9
  uint32_t ownerUid = 0;                                  // only endpoints of this user are used
  uint32_t processId = 0;
  std::function<std::chrono::steady_clock::time_point()> steadyNow;
  std::function<int64_t()> unixSecondsNow;
  std::chrono::milliseconds ioTimeout{1000};  // per reply read and per frame write

  static ClientOptions ForHost();
};

class Client {
 public:
  // After a failure no connection is tried for kRetryHoldOff; a client that accepted and then failed (no
  // answer, a bad reply, a broken pipe) doubles that wait on each repeat, up to kMaxRetryHoldOff.
  static constexpr std::chrono::seconds kRetryHoldOff{1};
  static constexpr std::chrono::seconds kMaxRetryHoldOff{60};

  explicit Client(ClientOptions options);

  void Initialize(std::string_view applicationId, std::string_view details);
  void SetClient(std::string_view applicationId);
  void SetActivity(Activity activity);
  void Reset();
  void Shutdown();

  bool IsConnected();

 private:
  const std::string& EffectiveApplicationIdLocked() const;
  void ReconnectAndSendLocked();
  void SendActivityLocked();
  bool OpenPipeLocked();
  bool WriteFrameLocked(uint32_t opcode, std::string_view body);
  bool ReadAllLocked(void* data, size_t byteCount);
  bool ReadReadyReplyLocked();
  void RecordFailureLocked(bool afterOpen);
  void ClosePipeLocked();

  std::mutex mutex_;
  const ClientOptions options_;
  platform::LocalIpcStream pipe_;
  bool connected_ = false;
  std::chrono::steady_clock::time_point lastFailure_{};
  bool hasFailure_ = false;
  std::chrono::steady_clock::duration holdOff_ = kRetryHoldOff;
  uint32_t failuresAfterOpen_ = 0;
  std::string startupApplicationId_;
  std::string guestApplicationId_;
  bool guestClient_ = false;
  Activity startupActivity_;
  Activity currentActivity_;
};
}  // namespace DiscordPresence
