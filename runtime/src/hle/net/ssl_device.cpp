// The SSL device's commands.
#include "hle/net/ssl_device.h"

#include <string>
#include <vector>

#include "hle/ios/ios_guest_io.h"
#include "hle/net/nas_requests.h"
#include "hle/net/net_log.h"
#include "hle/net/socket_calls.h"
#include "hle/net/socket_table.h"
#include "hle/net/ssl_session.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"

namespace NetworkHle {
namespace {
using RuntimeHle::IoVector;
// Carries out the guest's SSL commands: HandleSslIoctlv passes each one to Run, which settles some
// by number alone and otherwise looks up the session named in the first output vector. Sessions
// live in the array shared through SslSessions, and Connect ties one to a slot of the socket
// table. A guest creates a session with command 1, binds it with 2, then shakes hands, reads or
// writes, and frees the slot with 6.
constexpr int32_t kIoTimeoutMs = 15000;
constexpr uint16_t kTlsPort = 443;
constexpr uint16_t kHttpPort = 80;
constexpr int32_t kSslWouldBlock = -3;

int32_t& IoTimeoutMs() {
  static int32_t milliseconds = kIoTimeoutMs;
  return milliseconds;
}

// Must hold before a word is read from or written to a vector: the vector is present, at least 4
// bytes long, and those 4 bytes are mapped.
bool HoldsWord(std::span<const IoVector> vectors, size_t index) {
  return vectors.size() > index && vectors[index].address != 0 && vectors[index].length >= 4 &&
         Memory::CheckedGuestRange(vectors[index].address, 4) != nullptr;
}

// The host bytes of a vector with a non-zero address, all mapped; null otherwise.
uint8_t* VectorBytes(std::span<const IoVector> vectors, size_t index) {
  if (vectors.size() <= index || vectors[index].address == 0) return nullptr;
  return Memory::CheckedGuestRange(vectors[index].address, vectors[index].length);
}

// The allocated session named by out[0]; null otherwise.
SslSession* SessionOf(std::span<const IoVector> out) {
  if (!HoldsWord(out, 0)) return nullptr;
  const uint32_t id = Memory::Read32(out[0].address);
  // Identifiers 1 to 4 name slots 0 to 3. The test has to come before the subtraction, as 0 would
  // wrap to a huge index.
  if (id < 1 || id > kSslSessionSlots) return nullptr;
  SslSession& session = SslSessions()[id - 1];
  return session.inUse ? &session : nullptr;
}

int32_t New(std::span<const IoVector> out) {
  std::string host;
  // A missing name is accepted here and leaves host empty; a TLS handshake on such a session then
  // answers -9.
  if (out.size() >= 2 && out[1].address != 0 && out[1].length != 0) host = ReadGuestCString(out[1].address, out[1].length);
  for (uint32_t slot = 0; slot < kSslSessionSlots; ++slot) {
    SslSession& session = SslSessions()[slot];
    if (session.inUse) continue;
    // Clearing comes first because it also resets inUse.
    ClearSslSession(session);
    session.inUse = true;
    // The name is moved out just on the path that returns, so the message after the loop can still
    // print it.
    session.hostName = std::move(host);
    return static_cast<int32_t>(slot + 1);
  }
  NetFail("SSL_NEW host=%s FAILED: all %d session slots in use", host.empty() ? "?" : host.c_str(),
          static_cast<int>(kSslSessionSlots));
  return kSslFailed;
}

int32_t Connect(SslSession& session, std::span<const IoVector> out) {
  if (!HoldsWord(out, 1)) return kSslFailed;
  const uint32_t index = Memory::Read32(out[1].address);
  WiiSocket* slot = Sockets().Get(index);
  if (slot == nullptr) return kSslSendFailed;
  session.socketIndex = static_cast<int32_t>(index);
  session.native = slot->native;
  session.plaintext = false;
  // The session works over a blocking socket, so the guest's non-blocking flag is dropped together
  // with the host mode.
  slot->guestNonBlocking = false;
  int error = 0;
  platform::SetSocketBlocking(slot->native, true, &error);
  // Both must hold: a matching host name and a socket connected towards port 443. Other sessions
  // keep their connection and use TLS.
  if (IsGildercrestPlaintextSslHost(session.hostName) && slot->remotePort == kTlsPort) {
    NetFail("WARNING: SSL_CONNECT host=%s is a Gildercrest service host; moved to port 80 without TLS",
            SessionHostText(session));
    const int32_t moved = ReconnectWiiSocket(index, kHttpPort);
    if (moved != 0) {
      NetFail("SSL_CONNECT host=%s 443->80 plaintext reroute FAILED wii=%d", SessionHostText(session), moved);
      return kSslSendFailed;
    }
    // Read from the slot again, since the copy taken earlier would be stale if the reconnect put
    // another handle there.
    session.native = slot->native;
    session.plaintext = true;
  }
  // Set after any reroute so that the time-outs land on the handle the session keeps; they bound
  // how long a blocking read or write can hold up the guest thread.
  platform::SetSocketOption(session.native, platform::SocketOption::ReceiveTimeout, {IoTimeoutMs(), 0}, &error);
  platform::SetSocketOption(session.native, platform::SocketOption::SendTimeout, {IoTimeoutMs(), 0}, &error);
  return 0;
}

int32_t Read(SslSession& session, std::span<const IoVector> in) {
  if (in.size() < 2 || in[1].address == 0) return kSslFailed;
  uint8_t* buffer = VectorBytes(in, 1);
  if (buffer == nullptr) return kSslFailed;
  const int32_t result = SslRead(session, buffer, in[1].length);
  // Receive failures (-2), time-outs among them, are not logged. Other errors are logged when they
  // differ from the last one logged: -6, -6, -1 prints two lines. A successful read does not reset
  // this.
  if (result < 0 && result != kSslReceiveFailed && result != session.lastReadError) {
    session.lastReadError = result;
    NetFail("SSL_READ host=%s FAILED ssl_err=%d%s", SessionHostText(session), result,
            result == kSslClosed ? " (peer closed)" : "");
  }
  return result;
}

int32_t Write(SslSession& session, std::span<const IoVector> out) {
  if (out.size() < 2 || out[1].address == 0) return kSslFailed;
  const uint8_t* data = VectorBytes(out, 1);
  if (data == nullptr) return kSslFailed;
  const uint32_t size = out[1].length;
  std::vector<uint8_t> released;
  const uint8_t prepared = IsNasAuthenticationHost(session.hostName)
                               ? PrepareNasRequestWrite(session.pendingRequest, {data, size}, released)
                               : kSendAsGiven;
  // When the request is still being held back, neither branch below runs and the guest is told
  // that all its bytes went.
  int32_t result = static_cast<int32_t>(size);
  uint32_t attempted = size;
  if (prepared == kSendReleased) {
    attempted = static_cast<uint32_t>(released.size());
    const int32_t sent = SslWrite(session, released.data(), attempted);
    // The guest must get the size of its own write, not that of the released request: if 500
    // released bytes all go out for a 200-byte write, the answer is 200.
    result = sent == static_cast<int32_t>(attempted) ? static_cast<int32_t>(size) : sent;
    // A failure that leaves the session unbroken sent none of the bytes, so the request is held
    // again for a later try. On a broken session no retry could succeed.
    if (sent < 0 && !session.broken) HoldReleasedAgain(session.pendingRequest, std::move(released), size);
  } else if (prepared == kSendAsGiven) {
    result = SslWrite(session, data, size);
  }
  if (result < 0 && result != kSslWouldBlock && result != session.lastWriteError) {
    session.lastWriteError = result;
    NetFail("SSL_WRITE host=%s size=%u FAILED ssl_err=%d", SessionHostText(session), attempted, result);
  }
  return result;
}

// Commands 16 to 21 are answered before the session lookup and so need no session. Commands 7 to
// 11 and 13 to 15 do need a valid one, but then just answer 0.
int32_t Run(uint32_t command, std::span<const IoVector> in, std::span<const IoVector> out) {
  if (command == 1) return New(out);
  if (command >= 16 && command <= 19) return kSslFailed;
  if (command == 20 || command == 21) return 0;
  if (command == 0 || command > 21) return kSslFailed;
  SslSession* session = SessionOf(out);
  if (session == nullptr) return kSslBadSession;
  switch (command) {
    case 2:
      return Connect(*session, out);
    case 3:
    case 12:
      return SslHandshake(*session);
    case 4:
      return Read(*session, in);
    case 5:
      return Write(*session, out);
    case 6:
      ClearSslSession(*session);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

ScopedSslIoTimeout::ScopedSslIoTimeout(int32_t milliseconds) : previous_(IoTimeoutMs()) {
  IoTimeoutMs() = milliseconds;
}

ScopedSslIoTimeout::~ScopedSslIoTimeout() { IoTimeoutMs() = previous_; }

int32_t HandleSslIoctlv(uint32_t command, std::span<const IoVector> in, std::span<const IoVector> out) {
  const int32_t result = Run(command, in, out);
  // If the first input vector cannot take a word, the result is dropped and the guest sees just
  // the 0 returned below.
  if (HoldsWord(in, 0)) Memory::Write32(in[0].address, static_cast<uint32_t>(result));
  return 0;
}
}  // namespace NetworkHle
