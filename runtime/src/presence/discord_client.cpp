// The Discord IPC client: handshake, ready reply, SET_ACTIVITY, and the retry rules.
#include "presence/discord_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/process_info.h"
#include "presence/discord_ipc_messages.h"

namespace DiscordPresence {
namespace {
// Publishes one activity record to a local Discord client and keeps the connection for it. Each
// public call takes mutex_ and then works through the Locked helpers, which expect it held.
// ReconnectAndSendLocked opens a pipe, sends the handshake, waits for the ready reply and ends in
// SendActivityLocked. Failures pass through RecordFailureLocked, which closes the pipe and starts
// a hold-off. No timer retries: the next public call that sends does.
constexpr int kPipeNameCount = 10;
constexpr std::chrono::milliseconds kReadPollInterval{10};
}  // namespace

ClientOptions ClientOptions::ForHost() {
  ClientOptions options;
  options.socketDirectories = platform::LocalIpcDirectories();
  options.ownerUid = platform::CurrentUserId();
  options.processId = platform::CurrentProcessId();
  options.steadyNow = [] { return std::chrono::steady_clock::now(); };
  options.unixSecondsNow = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  return options;
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

void Client::Initialize(std::string_view applicationId, std::string_view details) {
  std::lock_guard lock(mutex_);
  // An invalid id is stored as empty, and ReconnectAndSendLocked then returns before it touches
  // any endpoint.
  startupApplicationId_ = IsValidApplicationId(applicationId) ? std::string(applicationId) : std::string();
  startupActivity_ = Activity{};
  startupActivity_.details = details;
  startupActivity_.startTime = options_.unixSecondsNow();
  guestClient_ = false;
  currentActivity_ = startupActivity_;
  // An id is announced only in the handshake, so a change of id needs a new connection.
  ClosePipeLocked();
  ReconnectAndSendLocked();
}

void Client::SetClient(std::string_view applicationId) {
  std::lock_guard lock(mutex_);
  if (!IsValidApplicationId(applicationId)) {
    std::fputs("[runtime] Ignoring invalid Discord client ID from /dev/dolphin\n", stderr);
    return;
  }
  if (connected_ && applicationId == guestApplicationId_) return;
  // currentActivity_ is left alone, so the last activity goes out under the guest's id until
  // SetActivity replaces it.
  guestClient_ = true;
  guestApplicationId_ = applicationId;
  ClosePipeLocked();
  ReconnectAndSendLocked();
}

void Client::SetActivity(Activity activity) {
  std::lock_guard lock(mutex_);
  if (!guestClient_) return;
  // Stored before sending: if the send fails or falls in the hold-off, a later reconnect still
  // delivers this activity.
  currentActivity_ = std::move(activity);
  SendActivityLocked();
}

void Client::Reset() {
  std::lock_guard lock(mutex_);
  guestClient_ = false;
  guestApplicationId_.clear();
  // The start-up activity returns with its original startTime, not a new one.
  currentActivity_ = startupActivity_;
  ClosePipeLocked();
  ReconnectAndSendLocked();
}

void Client::Shutdown() {
  std::lock_guard lock(mutex_);
  ClosePipeLocked();
}

bool Client::IsConnected() {
  std::lock_guard lock(mutex_);
  return connected_;
}

const std::string& Client::EffectiveApplicationIdLocked() const {
  return guestClient_ ? guestApplicationId_ : startupApplicationId_;
}

void Client::ReconnectAndSendLocked() {
  const std::string& applicationId = EffectiveApplicationIdLocked();
  if (applicationId.empty()) return;
  if (!pipe_.IsOpen()) {
    // hasFailure_ guards the first attempt, when lastFailure_ holds no real time yet.
    if (hasFailure_ && options_.steadyNow() - lastFailure_ < holdOff_) return;
    if (!OpenPipeLocked()) {
      RecordFailureLocked(false);
      return;
    }
  }
  if (!WriteFrameLocked(kOpHandshake, BuildHandshakeBody(applicationId)) || !ReadReadyReplyLocked()) {
    RecordFailureLocked(true);
    return;
  }
  // Cleared only after a ready reply, not on opening, so that a peer which accepts and then stalls
  // keeps lengthening its hold-off.
  failuresAfterOpen_ = 0;
  SendActivityLocked();
}

void Client::SendActivityLocked() {
  if (!connected_) {
    // ReconnectAndSendLocked calls back here only with connected_ set, so the two do not recurse
    // further.
    ReconnectAndSendLocked();
    return;
  }
  if (EffectiveApplicationIdLocked().empty()) return;
  if (!WriteFrameLocked(kOpFrame, BuildSetActivityBody(currentActivity_, options_.processId))) {
    RecordFailureLocked(true);
  }
}

// Tries indexes 0 to 9 in one folder before the next folder, and takes the first endpoint that
// opens.
bool Client::OpenPipeLocked() {
  for (const std::filesystem::path& folder : options_.socketDirectories) {
    for (int index = 0; index < kPipeNameCount; ++index) {
      platform::LocalIpcStream stream =
          platform::ConnectLocalIpc(folder / fmt::format("discord-ipc-{}", index), options_.ownerUid);
      if (!stream.IsOpen()) continue;
      pipe_ = std::move(stream);
      // Set before the handshake, because SendActivityLocked tests it. The mutex hides this
      // interim state from IsConnected, and a failed handshake clears it again.
      connected_ = true;
      hasFailure_ = false;
      return true;
    }
  }
  return false;
}

bool Client::WriteFrameLocked(uint32_t opcode, std::string_view body) {
  const std::string frame = EncodeFrame(opcode, body);
  return pipe_.WriteAll(frame.data(), kFrameHeaderBytes, options_.ioTimeout) &&
         pipe_.WriteAll(frame.data() + kFrameHeaderBytes, body.size(), options_.ioTimeout);
}

bool Client::ReadAllLocked(void* data, size_t byteCount) {
  // One deadline covers all the bytes of this call. It uses the real clock, not
  // options_.steadyNow, since the loop really sleeps.
  const auto deadline = std::chrono::steady_clock::now() + options_.ioTimeout;
  auto* bytes = static_cast<uint8_t*>(data);
  while (byteCount > 0) {
    const std::optional<size_t> available = pipe_.BytesAvailable();
    if (!available) return false;
    if (*available > 0) {
      const size_t got = pipe_.ReadAvailable(bytes, std::min(*available, byteCount));
      if (got == 0) return false;
      bytes += got;
      byteCount -= got;
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kReadPollInterval);
  }
  return true;
}

bool Client::ReadReadyReplyLocked() {
  uint8_t header[kFrameHeaderBytes];
  if (!ReadAllLocked(header, sizeof(header))) return false;
  const FrameHeader reply = DecodeFrameHeader(header);
  // The length comes from the peer, so it is bounded before the body is allocated.
  if (reply.opcode != kOpFrame || reply.length > kMaxReplyBytes) return false;
  std::string body(reply.length, '\0');
  return ReadAllLocked(body.data(), body.size()) && IsReadyEvent(body);
}

void Client::RecordFailureLocked(bool afterOpen) {
  lastFailure_ = options_.steadyNow();
  hasFailure_ = true;
  if (afterOpen) {
    // A client that accepts and then stalls would hold the game on every retry: wait longer each time.
    failuresAfterOpen_ = std::min<uint32_t>(failuresAfterOpen_ + 1, 16);
    // Repeated failures wait 1, 2, 4, 8, 16 and 32 seconds, then 60, as the seventh would give 64.
    // Capping the count at 16 keeps the shift at 15 or less, within 32 bits.
    holdOff_ = std::min<std::chrono::steady_clock::duration>(kRetryHoldOff * (1u << (failuresAfterOpen_ - 1)),
                                                             kMaxRetryHoldOff);
  } else {
    holdOff_ = kRetryHoldOff;
  }
  ClosePipeLocked();
}

void Client::ClosePipeLocked() {
  pipe_.Close();
  connected_ = false;
}
}  // namespace DiscordPresence
