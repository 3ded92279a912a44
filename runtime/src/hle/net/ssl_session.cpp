// TLS handshake, reads and writes of the guest's SSL sessions.
#include "hle/net/ssl_session.h"

#include <algorithm>
#include <span>

#include "config/config_paths.h"
#include "config/runtime_config_file.h"
#include "hle/net/net_log.h"
#include "hle/net/socket_sender.h"
#include "platform/host_socket.h"

namespace NetworkHle {
namespace {
// Runs TLS over a blocking host socket for SslHandshake, SslRead and SslWrite, which share the
// state in an SslSession. Reads and writes run the handshake first, which returns at once when it
// is already done. Received bytes the TLS client did not use wait in ciphertextRemainder, and
// decrypted bytes the guest has not yet taken wait in plaintextQueue. A send that stops partway
// marks the session broken, and from then on all three calls fail before touching the socket.
// Plaintext sessions skip TLS and use the socket directly.
constexpr size_t kReceivePiece = 16384;
constexpr size_t kSendPiece = 65536;
constexpr int kMostHandshakeReceives = 128;

// The extra certificate authorities of Config.toml, if any.
std::string TrustFile() {
  const std::optional<std::string>& file = RuntimeConfigFile::Get().network_ssl_trust_file;
  if (!file || file->empty()) return {};
  return RuntimeConfigFile::ResolveRelativeToConfig(*file).string();
}

// The count of bytes that went: all of them unless a send failed (its time-out passed, for one).
size_t SendAll(int native, std::span<const uint8_t> bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    int error = 0;
    // If each send takes its whole piece, 150000 bytes go as 65536, 65536 and 18928. A short send
    // just moves the start of the next piece.
    const int64_t taken =
        SendOnSocket(native, bytes.subspan(sent, std::min(bytes.size() - sent, kSendPiece)), 0, nullptr, &error);
    // Zero stops the loop as well as an error; otherwise a send that takes nothing would repeat
    // forever.
    if (taken <= 0) break;
    sent += static_cast<size_t>(taken);
  }
  return sent;
}

// The session can no longer be kept in step with its peer; answers result.
int32_t Break(SslSession& session, int32_t result) {
  session.broken = true;
  NetFail("ssl session host=%s broken: a send stopped before all its bytes went; reads and writes fail until shutdown",
          SessionHostText(session));
  return result;
}

// Bytes the TLS state has already moved past (records, handshake messages) must go whole, or the stream breaks.
int32_t SendTlsBytes(SslSession& session, std::span<const uint8_t> bytes) {
  return SendAll(session.native, bytes) == bytes.size() ? 0 : Break(session, kSslSendFailed);
}

// Appends up to one receive piece: 0 when something arrived, else -6 for the peer's end or -2 for a failure.
int32_t ReceiveInto(int native, std::vector<uint8_t>& input) {
  const size_t at = input.size();
  input.resize(at + kReceivePiece);
  int error = 0;
  const int64_t received = platform::ReceiveFrom(native, {input.data() + at, kReceivePiece}, 0, nullptr, &error);
  // Cuts the buffer back to what arrived. A negative count is treated as 0, so after a failure
  // input has its former length.
  input.resize(at + static_cast<size_t>(std::max<int64_t>(received, 0)));
  return received > 0 ? 0 : received == 0 ? kSslClosed : kSslReceiveFailed;
}

int32_t HandshakeResult(platform::TlsStep step) {
  switch (step) {
    case platform::TlsStep::Done:
      return 0;
    case platform::TlsStep::Closed:
      return kSslClosed;
    case platform::TlsStep::NameMismatch:
      return kSslNameMismatch;
    default:
      return kSslFailed;
  }
}

int32_t RunHandshake(SslSession& session) {
  if (session.plaintext) {
    session.handshakeDone = true;
    return 0;
  }
  // Without a name there is nothing to check the peer's certificate against, so the handshake is
  // refused before a TLS client is made.
  if (session.hostName.empty()) return kSslNameMismatch;
  // The client is kept between calls, so a handshake stopped by a receive time-out goes on from
  // where it was at the next call.
  if (!session.tls) {
    session.tls = platform::TlsClient::Create(session.hostName, TrustFile());
    if (!session.tls) return kSslFailed;
  }
  if (session.native < 0) return kSslSendFailed;
  if (session.handshakeDone) return 0;
  std::vector<uint8_t> input = std::move(session.ciphertextRemainder);
  session.ciphertextRemainder.clear();
  for (int receives = 0;;) {
    std::vector<uint8_t> output;
    const platform::TlsStep step = session.tls->Handshake(input, output);
    // ReceiveInto appends, so bytes already given to the TLS client must be removed or they would
    // be fed to it twice.
    input.clear();
    // Output goes out before the step is examined, so the last handshake message is sent even when
    // the step is Done. An empty output counts as sent.
    if (const int32_t sent = SendTlsBytes(session, output); sent != 0) return sent;
    if (step == platform::TlsStep::Done) {
      // The last receive may have brought bytes from beyond the handshake; they are kept for the
      // first read.
      session.ciphertextRemainder = session.tls->TakeUnusedInput();
      session.handshakeDone = true;
      return 0;
    }
    if (step != platform::TlsStep::NeedsInput) return HandshakeResult(step);
    // The count is raised before the receive, so at most 127 receives happen in one call; this
    // ends a handshake with a peer that keeps sending without finishing.
    if (++receives >= kMostHandshakeReceives) return kSslFailed;
    if (const int32_t received = ReceiveInto(session.native, input); received != 0) return received;
  }
}

int32_t ReadPlaintext(SslSession& session, uint8_t* buffer, uint32_t size) {
  int error = 0;
  const int64_t received = platform::ReceiveFrom(session.native, {buffer, size}, 0, nullptr, &error);
  return received > 0 ? static_cast<int32_t>(received) : received == 0 ? kSslClosed : kSslReceiveFailed;
}

// Decrypts records until plaintext is queued.
int32_t FillPlaintextQueue(SslSession& session) {
  // Done can leave the queue empty when a record carried no data for the guest, so the loop goes
  // on to the next record.
  while (session.plaintextQueue.empty()) {
    if (session.peerClosed) return kSslClosed;
    std::vector<uint8_t> input = std::move(session.ciphertextRemainder);
    session.ciphertextRemainder.clear();
    // Bytes left from an earlier receive are decrypted before the socket is asked for more;
    // otherwise a read could block although its data had already arrived.
    if (input.empty()) {
      if (const int32_t received = ReceiveInto(session.native, input); received != 0) return received;
    }
    for (;;) {
      const platform::TlsStep step = session.tls->Decrypt(input, session.plaintextQueue);
      input.clear();
      if (step == platform::TlsStep::Done) break;
      if (step == platform::TlsStep::Closed) {
        session.peerClosed = true;
        return kSslClosed;
      }
      if (step != platform::TlsStep::NeedsInput) return kSslFailed;
      if (const int32_t received = ReceiveInto(session.native, input); received != 0) return received;
    }
    // One receive can bring several records; what follows the one just decrypted is kept for the
    // next pass or the next read.
    session.ciphertextRemainder = session.tls->TakeUnusedInput();
  }
  return 0;
}
}  // namespace

std::array<SslSession, kSslSessionSlots>& SslSessions() {
  static std::array<SslSession, kSslSessionSlots> sessions;
  return sessions;
}

// The session does not own its native handle: this drops the TLS client and the queued bytes, and
// leaves the socket open.
void ClearSslSession(SslSession& session) { session = SslSession{}; }

// Frees the sessions bound to a socket, so that none goes on using its handle; later commands
// naming them get kSslBadSession.
void ClearSslSessionsForSocket(int32_t socketIndex) {
  for (SslSession& session : SslSessions()) {
    if (session.inUse && session.socketIndex == socketIndex) ClearSslSession(session);
  }
}

const char* SessionHostText(const SslSession& session) {
  return session.hostName.empty() ? "?" : session.hostName.c_str();
}

int32_t SslHandshake(SslSession& session) {
  if (session.broken) return kSslSendFailed;
  const int32_t result = RunHandshake(session);
  if (result != 0 && !session.failureReported) {
    session.failureReported = true;
    NetFail("ssl handshake FAILED host=%s ssl_err=%d", SessionHostText(session), result);
  }
  return result;
}

int32_t SslRead(SslSession& session, uint8_t* buffer, uint32_t size) {
  if (session.broken) return kSslSendFailed;
  // An empty read answers -6, the same as a closed peer, and does not start a handshake.
  if (buffer == nullptr || size == 0) return kSslClosed;
  if (const int32_t handshake = SslHandshake(session); handshake != 0) return handshake;
  if (session.plaintext) return ReadPlaintext(session, buffer, size);
  if (const int32_t filled = FillPlaintextQueue(session); filled != 0) return filled;
  // With 1000 bytes queued and room for 400, this returns 400 and leaves 600, which the next read
  // takes without touching the socket.
  const size_t count = std::min<size_t>(size, session.plaintextQueue.size());
  std::copy_n(session.plaintextQueue.begin(), count, buffer);
  session.plaintextQueue.erase(session.plaintextQueue.begin(), session.plaintextQueue.begin() + count);
  return static_cast<int32_t>(count);
}

int32_t SslWrite(SslSession& session, const uint8_t* bytes, uint32_t size) {
  if (session.broken) return kSslSendFailed;
  if (bytes == nullptr || size == 0) return kSslClosed;
  if (const int32_t handshake = SslHandshake(session); handshake != 0) return handshake;
  const std::span<const uint8_t> data{bytes, size};
  if (session.plaintext) {
    // A write of which nothing went may be sent again as it is; after part of one, a retry would repeat that part.
    const size_t sent = SendAll(session.native, data);
    if (sent == data.size()) return static_cast<int32_t>(size);
    return sent == 0 ? kSslSendFailed : Break(session, kSslSendFailed);
  }
  // Each piece is encrypted and sent before the next one is begun, so a failed encryption at
  // offset 0 means that nothing of this write has gone.
  for (size_t at = 0; at < data.size(); at += platform::kTlsMaxMessage) {
    std::vector<uint8_t> records;
    if (!session.tls->Encrypt(data.subspan(at, std::min(platform::kTlsMaxMessage, data.size() - at)), records)) {
      // Earlier records of this write went: the game, told it failed, would send them again.
      return at == 0 ? kSslFailed : Break(session, kSslFailed);
    }
    if (const int32_t sent = SendTlsBytes(session, records); sent != 0) return sent;
  }
  return static_cast<int32_t>(size);
}
}  // namespace NetworkHle
