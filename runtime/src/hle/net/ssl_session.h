// The guest's TLS client sessions of "/dev/net/ssl": four slots, each bound to one guest socket and run
// synchronously on the guest thread over the blocking host socket.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tls_client.h"

namespace NetworkHle {
inline constexpr uint32_t kSslSessionSlots = 4;

// The SSL device's results.
inline constexpr int32_t kSslFailed = -1;
inline constexpr int32_t kSslReceiveFailed = -2;
inline constexpr int32_t kSslSendFailed = -5;
inline constexpr int32_t kSslClosed = -6;
inline constexpr int32_t kSslBadSession = -8;
inline constexpr int32_t kSslNameMismatch = -9;

struct SslSession {
  bool inUse = false;
  bool handshakeDone = false;
  bool plaintext = false;  // moved to port 80 without TLS
  int32_t socketIndex = -1;
  int native = -1;
  std::string hostName;
  std::vector<uint8_t> pendingRequest;
  std::vector<uint8_t> plaintextQueue;
  std::vector<uint8_t> ciphertextRemainder;
  bool failureReported = false;
  bool peerClosed = false;  // the peer ended the TLS session: reads answer -6 without waiting on the socket
  // A send stopped after the stream had moved on: TLS records (or part of a plaintext write) went only in part,
  // so nothing sent later would reach the peer in step. Every later handshake, read and write answers -5.
  bool broken = false;
  int32_t lastReadError = 0;
  int32_t lastWriteError = 0;
  std::unique_ptr<platform::TlsClient> tls;  // made at the first handshake
};

// The game's session identifier is the slot index + 1.
std::array<SslSession, kSslSessionSlots>& SslSessions();
void ClearSslSession(SslSession& session);
void ClearSslSessionsForSocket(int32_t socketIndex);
// The host name for messages: "?" when there is none.
const char* SessionHostText(const SslSession& session);

// 0 once the session's handshake is done, else a negative result; a failure is printed once per session.
int32_t SslHandshake(SslSession& session);
// Bytes read (> 0) or a negative result.
int32_t SslRead(SslSession& session, uint8_t* buffer, uint32_t size);
// size once all was sent, or a negative result. A failure that leaves the session unbroken sent none of the
// bytes, so they may be written again as they are.
int32_t SslWrite(SslSession& session, const uint8_t* bytes, uint32_t size);
}  // namespace NetworkHle
