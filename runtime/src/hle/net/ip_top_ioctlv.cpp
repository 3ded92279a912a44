// The vector commands of "/dev/net/ip/top".
#include "hle/net/ip_top_ioctl.h"

#include <algorithm>
#include <system_error>

#include "hle/ios/ios_guest_io.h"
#include "hle/net/kd_devices.h"
#include "hle/net/nas_requests.h"
#include "hle/net/net_log.h"
#include "hle/net/socket_calls.h"
#include "hle/net/socket_errors.h"
#include "hle/net/socket_mappings.h"
#include "hle/net/socket_sender.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"

namespace NetworkHle {
namespace {
using RuntimeHle::IoVector;
// The longest time Receive holds up the caller on a blocking stream socket before it answers with
// the failure.
constexpr int kReceiveWaitMs = 1000;

// The vector's bytes when it holds at least need bytes, all mapped.
uint8_t* Bytes(const IoVector& vector, uint32_t need) {
  // The whole vector is checked for mapping, not just need bytes, so a caller may use all
  // vector.length bytes of the returned pointer.
  return vector.length >= need ? Memory::CheckedGuestRange(vector.address, vector.length) : nullptr;
}

bool WaitForReadable(int native, int timeoutMs) {
  // A timeout of 0 is how Receive asks for no waiting; it answers false without polling.
  if (timeoutMs < 1) return false;
  platform::PollEntry entry{native, platform::kPollReadNormal, 0};
  int error = 0;
  // Errors and hang-ups count as readable, so that the receive that follows collects the outcome
  // instead of the wait running to its end.
  constexpr uint16_t kReadable =
      platform::kPollReadNormal | platform::kPollReadBand | platform::kPollError | platform::kPollHangUp;
  return platform::PollSockets({&entry, 1}, timeoutMs, &error) > 0 && (entry.returned & kReadable) != 0;
}

// Tries the host socket once and, for a blocking stream with nothing to read, waits a bounded time
// and tries once more. The first input vector holds the socket index and the flags; the data goes
// straight into the first output vector's guest memory.
int32_t Receive(std::span<const IoVector> in, std::span<const IoVector> out) {
  if (in.empty() || out.empty()) return kInvalidArgument;
  uint8_t* buffer = Bytes(out[0], 0);
  if (Bytes(in[0], 8) == nullptr || buffer == nullptr) return kInvalidArgument;
  const uint32_t index = Memory::Read32(in[0].address);
  const uint32_t flags = Memory::Read32(in[0].address + 4);
  WiiSocket* slot = Sockets().Get(index);
  if (slot == nullptr) return kBadSocket;
  // The sender's address is optional: a second vector that is absent, null or too short drops the
  // address without failing the receive.
  const bool wantsSender = out.size() > 1 && out[1].address != 0 && Bytes(out[1], kGuestSocketAddressBytes) != nullptr;
  platform::SocketAddress sender;
  int error = 0;
  const std::span<uint8_t> span{buffer, out[0].length};
  // Only the two lowest flag bits reach the host call; bit 4 is handled below, as a request not to
  // wait.
  int64_t received = platform::ReceiveFrom(slot->native, span, flags & 3, wantsSender ? &sender : nullptr, &error);
  if (received >= 0) {
    if (wantsSender) WriteWiiSockAddr(out[1].address, sender);
    return SocketSuccess(received);
  }
  if (!wantsSender && IsWouldBlockError(error) && slot->kind == platform::SocketKind::Stream) {
    // Either the flag on this call or the slot's own setting makes the timeout 0, which skips both
    // the wait and the retry.
    const int timeout = (flags & 4) != 0 || slot->guestNonBlocking ? 0 : kReceiveWaitMs;
    if (WaitForReadable(slot->native, timeout)) {
      // If this second try fails, error holds its failure; if the wait ran out, the first error is
      // the one reported below.
      received = platform::ReceiveFrom(slot->native, span, flags & 3, nullptr, &error);
      if (received >= 0) return SocketSuccess(received);
    }
  }
  const int32_t result = SocketFailure(error, true);
  // A failure is logged when it differs from the last one logged for this slot, so a game that
  // polls a broken socket does not flood the log. Would-block is left out altogether.
  if (result != kWouldBlock && result != slot->lastReceiveError) {
    slot->lastReceiveError = result;
    NetFail("recv failed fd=%u host=%d wii=%d", index, error, result);
  }
  return result;
}

// The answer to a send that took `sent` bytes of `bytes`, whose first `answered` the game was told went out
// earlier: what the socket did not take of those stays held for the next write, and the game's own write of
// `own` bytes counts only as far as it went; one of which nothing went is told to try again.
int32_t AnswerTaken(WiiSocket& slot, std::span<const uint8_t> bytes, size_t answered, int64_t sent, uint32_t own) {
  const size_t taken = std::min(static_cast<size_t>(sent), bytes.size());
  if (answered == 0) return SocketSuccess(static_cast<int64_t>(taken));
  // With 100 bytes answered earlier and 20 own, a send of 60 keeps the other 40 in unsentRequest
  // and tells the game to try again; a send of 110 leaves nothing held and reports 10.
  const size_t answeredTaken = std::min(taken, answered);
  // The bytes must not be a view of unsentRequest, which is overwritten here; Send passes a
  // separate joined buffer.
  slot.unsentRequest.assign(bytes.begin() + static_cast<std::ptrdiff_t>(answeredTaken),
                            bytes.begin() + static_cast<std::ptrdiff_t>(answered));
  // A write of 0 own bytes is left out of the try-again answer and reports 0 bytes sent.
  if (taken == answeredTaken && own != 0) {
    return SocketFailure(static_cast<int>(std::errc::resource_unavailable_try_again), true);
  }
  return SocketSuccess(static_cast<int64_t>(taken - answeredTaken));
}

// Puts together what must go out, which may be more or less than the game's write, sends it once
// and translates the result back into the game's own byte count. The second vector carries the
// socket index, flags, a has-destination word and the address in its 20 bytes.
int32_t Send(std::span<const IoVector> in) {
  if (in.size() < 2) return kInvalidArgument;
  const uint8_t* data = Bytes(in[0], 0);
  if (Bytes(in[1], 20) == nullptr || data == nullptr) return kInvalidArgument;
  const uint32_t parameters = in[1].address;
  const uint32_t index = Memory::Read32(parameters);
  WiiSocket* slot = Sockets().Get(index);
  if (slot == nullptr) return kBadSocket;
  const uint32_t flags = Memory::Read32(parameters + 4) & 1;
  const bool hasDestination = Memory::Read32(parameters + 8) != 0;
  const platform::SocketAddress destination = ReadWiiSockAddr(parameters + 12);
  if (hasDestination) {
    if (const int32_t refused = RefusedDestination(destination); refused != 0) return refused;
  }
  const uint32_t own = in[0].length;
  std::span<const uint8_t> bytes{data, own};
  // Bytes the game was told went out go first: a request held back until this write released it, or what the
  // socket did not take of an earlier release; this write goes after them as it is.
  const bool unsent = !hasDestination && !slot->unsentRequest.empty();
  std::vector<uint8_t> outgoing;
  // While leftovers wait, the write skips the request buffering, so its bytes cannot overtake them
  // or be held behind them. A send with a destination skips both.
  const uint8_t prepared =
      hasDestination || unsent ? kSendAsGiven : PreparePlainNasTcpWrite(*slot, bytes, outgoing);
  // The game is told that its whole write went out, although the bytes are only stored in the
  // slot. From then on they are owed to the socket.
  if (prepared == kHeldBack) return SocketSuccess(own);
  if (unsent) {
    // Copied rather than moved, so that after a failed send unsentRequest is still whole and the
    // next write starts with it again.
    outgoing = slot->unsentRequest;
    outgoing.insert(outgoing.end(), bytes.begin(), bytes.end());
  }
  const bool ahead = prepared == kSendReleased || unsent;
  // This write's bytes are at the end of outgoing, so the rest is what the game already believes
  // sent: 300 held bytes and a write of 50 make 350, with 300 answered. A request released by its
  // very first write gives 0.
  const size_t answered = ahead ? outgoing.size() - own : 0;
  // From here bytes views outgoing, which must stay unchanged until the send and AnswerTaken are
  // done.
  if (ahead) bytes = outgoing;
  int error = 0;
  const int64_t sent = SendOnSocket(slot->native, bytes, flags, hasDestination ? &destination : nullptr, &error);
  if (sent >= 0) return AnswerTaken(*slot, bytes, answered, sent, own);
  const auto attempted = static_cast<uint32_t>(bytes.size());
  // Only the earlier bytes go back on hold. The game is told that this write failed and may repeat
  // it, so keeping its own bytes too would send them twice. Leftovers need no such step, since
  // unsentRequest was not changed.
  if (prepared == kSendReleased) HoldReleasedAgain(slot->pendingRequest, std::move(outgoing), own);
  const int32_t result = SocketFailure(error, true);
  if (result != kWouldBlock && result != slot->lastSendError) {
    slot->lastSendError = result;
    NetFail("send failed fd=%u size=%u host=%d wii=%d", index, attempted, error, result);
  }
  return result;
}

// Writes a word at the vector's start, or answers -28 when it holds fewer than 4 bytes.
int32_t Answer(const IoVector& vector, uint32_t value) {
  return WriteGuestWord(vector.address, vector.length, value) ? 0 : kInvalidArgument;
}

int32_t InterfaceOption(std::span<const IoVector> in, std::span<const IoVector> out) {
  if (in.empty() || out.empty() || Bytes(in[0], 8) == nullptr) return kInvalidArgument;
  const uint32_t option = Memory::Read32(in[0].address + 4);
  const IoVector& answer = out[0];
  // Null when the caller gave no place for the answer's length; the length is then left
  // unreported.
  const IoVector* length = out.size() > 1 && out[1].address != 0 ? &out[1] : nullptr;
  switch (option) {
    case 0x1004: {
      const auto mac = RuntimeMacAddress();
      // A buffer shorter than 6 bytes gets the first part of the address, and an empty one
      // succeeds with nothing written.
      const uint32_t count = std::min<uint32_t>(answer.length, 6);
      if (count != 0 && !WriteGuestBytes(answer.address, answer.length, mac.data(), count)) return kInvalidArgument;
      return 0;
    }
    case 0x4003: {
      const uint32_t host = ResolveDefaultInterfaceIp();
      if (length != nullptr && Answer(*length, 12) != 0) return kInvalidArgument;
      if (Answer(answer, host) != 0) return kInvalidArgument;
      if (Bytes(answer, 12) != nullptr) {
        Memory::Write32(answer.address + 4, 0xFFFFFF00);
        Memory::Write32(answer.address + 8, host | 0xFF);
      }
      return 0;
    }
    case 0x4006: {
      // The caller puts the write position in the second word of the answer buffer, so it is read
      // before anything is written there.
      const uint32_t offset = Bytes(answer, 8) != nullptr ? Memory::Read32(answer.address + 4) : 0;
      uint32_t size = offset;
      // Added in 64 bits because the offset comes from the guest: 0xFFFFFFF0 + 24 would wrap to 8
      // in 32 bits and pass. Once this holds, the 32-bit sums that follow cannot wrap. If the
      // record does not fit, the size reported is the offset alone.
      if (uint64_t{answer.length} >= uint64_t{offset} + 24 && Bytes(answer, offset + 24) != nullptr) {
        const uint32_t at = answer.address + offset;
        // Writes six words, all 0 except the fourth, which is 1.
        for (uint32_t i = 0; i < 24; i += 4) Memory::Write32(at + i, i == 12 ? 1 : 0);
        size = offset + 24;
      }
      return length != nullptr ? Answer(*length, size) : 0;
    }
    case 0xB003:
      if (Answer(answer, kPrimaryDns) != 0) return kInvalidArgument;
      if (Bytes(answer, 8) != nullptr) Memory::Write32(answer.address + 4, kSecondaryDns);
      return 0;
    case 0x1005:
    case 0x4002:
      return Answer(answer, 1);
    case 0x3001:
      return Answer(answer, 16);
    case 0x4005:
      return Answer(answer, 32);
    case 0x6003:
    case 0x600A:
    case 0x600C:
      return Answer(answer, 128);
    case 0xB002:
      return Answer(answer, 2);
    default:
      // An option not listed here succeeds with a zero word instead of being refused.
      return Answer(answer, 0);
  }
}
}  // namespace

// No table of minimum sizes stands in front of these handlers, so Receive, Send and
// InterfaceOption each check their vectors before reading them.
int32_t HandleIpTopIoctlv(uint32_t command, std::span<const IoVector> in, std::span<const IoVector> out) {
  switch (command) {
    case 12:
      return Receive(in, out);
    case 13:
      return Send(in);
    case 24:
      NetFail("SO_GETADDRINFO took the direct path (deferred boundary bypassed); name resolution failed");
      return kNameResolutionFailed;
    case 26:
    case 29:
      return 0;
    case 27:
      CleanupAllWiiSockets();
      return 0;
    case 28:
      return InterfaceOption(in, out);
    default:
      return kInvalidArgument;
  }
}
}  // namespace NetworkHle
