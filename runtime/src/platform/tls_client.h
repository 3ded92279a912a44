// A TLS client that works on byte buffers instead of a socket: received ciphertext goes in, ciphertext to send
// and decrypted bytes come out. Peers are always verified against the system's trusted authorities (and an
// optional extra file of them), with the host name checked and sent as the server name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {
// The largest plaintext of one record.
inline constexpr size_t kTlsMaxMessage = 16384;

enum class TlsStep : uint8_t {
  Done,          // handshake finished, or bytes were decrypted
  NeedsInput,    // more ciphertext must be received first
  Closed,        // the peer closed the session
  NameMismatch,  // the certificate does not name the host
  Failed,        // any other failure, an untrusted certificate included
};

class TlsClient {
 public:
  // Null when no client could be set up (the extra trust file does not load, for one).
  static std::unique_ptr<TlsClient> Create(const std::string& hostName, const std::string& extraTrustFile);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Takes the received bytes and advances the handshake; bytes to send are appended to output.
  TlsStep Handshake(std::span<const uint8_t> input, std::vector<uint8_t>& output);
  // Appends the records of at most kTlsMaxMessage bytes of plaintext to output; false on failure.
  bool Encrypt(std::span<const uint8_t> plain, std::vector<uint8_t>& output);
  // Takes the received bytes and decrypts the next record into plain (Done), or asks for more.
  TlsStep Decrypt(std::span<const uint8_t> input, std::vector<uint8_t>& plain);
  // The received bytes not used yet: records that arrived behind the handshake or the decrypted record.
  std::vector<uint8_t> TakeUnusedInput();

  struct State;

 private:
  explicit TlsClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
}  // namespace platform
