// The TLS client on OpenSSL, with a memory BIO for each direction.
#include "platform/tls_client.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace platform {
// Runs a TLS client without touching a socket: the caller passes in bytes from the network and
// sends out the bytes it gets back. Create sets up trust and the expected peer name, Handshake is
// repeated until Done, and then Encrypt and Decrypt carry the data. Input goes through the
// received BIO and output through toSend, both emptied or filled by Feed and Drain.
struct TlsClient::State {
  SSL_CTX* context = nullptr;
  SSL* session = nullptr;
  BIO* received = nullptr;  // owned by the session
  BIO* toSend = nullptr;    // owned by the session

  ~State() {
    // Both calls accept null, so Create can drop a half-built State at any early return.
    SSL_free(session);
    SSL_CTX_free(context);
  }
};

namespace {
bool IsAddressLiteral(const std::string& host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// Names the peer must carry: the address for a literal, else the host name, also sent as the server name.
bool SetExpectedPeer(SSL* session, const std::string& host) {
  if (IsAddressLiteral(host)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host.c_str()) == 1;
  return SSL_set_tlsext_host_name(session, host.c_str()) == 1 && SSL_set1_host(session, host.c_str()) == 1;
}

void Feed(BIO* bio, std::span<const uint8_t> input) {
  if (!input.empty()) BIO_write(bio, input.data(), static_cast<int>(input.size()));
}

void Drain(BIO* bio, std::vector<uint8_t>& output) {
  const size_t pending = BIO_ctrl_pending(bio);
  if (pending == 0) return;
  const size_t at = output.size();
  // Appends: with 5 bytes in output and 20 pending, it grows to 25 and the read starts at offset
  // 5. The second resize cuts off what was not filled.
  output.resize(at + pending);
  const int read = BIO_read(bio, output.data() + at, static_cast<int>(pending));
  output.resize(at + static_cast<size_t>(read > 0 ? read : 0));
}

// Maps a call that did not succeed to a step. NeedsInput is the normal case of an incomplete
// record; the verify result is looked at only after the non-error cases, to tell a wrong name from
// other failures.
TlsStep Failure(SSL* session, int result) {
  const int error = SSL_get_error(session, result);
  if (error == SSL_ERROR_WANT_READ) return TlsStep::NeedsInput;
  if (error == SSL_ERROR_ZERO_RETURN) return TlsStep::Closed;
  const long verified = SSL_get_verify_result(session);
  if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
    return TlsStep::NameMismatch;
  }
  return TlsStep::Failed;
}
}  // namespace

TlsClient::TlsClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsClient::~TlsClient() = default;

std::unique_ptr<TlsClient> TlsClient::Create(const std::string& hostName, const std::string& extraTrustFile) {
  ERR_clear_error();
  auto state = std::make_unique<State>();
  state->context = SSL_CTX_new(TLS_client_method());
  if (state->context == nullptr || SSL_CTX_set_default_verify_paths(state->context) != 1) return nullptr;
  // Adds to the default trust store rather than replacing it.
  if (!extraTrustFile.empty() &&
      SSL_CTX_load_verify_locations(state->context, extraTrustFile.c_str(), nullptr) != 1) {
    return nullptr;
  }
  // With this mode a client handshake fails when the certificate or the expected name does not
  // verify.
  SSL_CTX_set_verify(state->context, SSL_VERIFY_PEER, nullptr);
  state->session = SSL_new(state->context);
  if (state->session == nullptr || !SetExpectedPeer(state->session, hostName)) return nullptr;
  // An empty memory BIO asks for a retry by default instead of reporting the end, which is what
  // makes NeedsInput possible.
  state->received = BIO_new(BIO_s_mem());
  state->toSend = BIO_new(BIO_s_mem());
  if (state->received == nullptr || state->toSend == nullptr) {
    // The session does not own the BIOs until SSL_set_bio, and State does not free them, so they
    // are released here.
    BIO_free(state->received);
    BIO_free(state->toSend);
    return nullptr;
  }
  SSL_set_bio(state->session, state->received, state->toSend);
  SSL_set_connect_state(state->session);
  return std::unique_ptr<TlsClient>(new TlsClient(std::move(state)));
}

TlsStep TlsClient::Handshake(std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  // SSL_get_error also looks at the thread's error queue, so an old entry could turn a plain need
  // for input into a failure.
  ERR_clear_error();
  Feed(state_->received, input);
  const int result = SSL_do_handshake(state_->session);
  // Drained whatever the result: the first call, with empty input, yields the client's opening
  // message while still returning NeedsInput, and a failure can leave an alert to send.
  Drain(state_->toSend, output);
  return result == 1 ? TlsStep::Done : Failure(state_->session, result);
}

bool TlsClient::Encrypt(std::span<const uint8_t> plain, std::vector<uint8_t>& output) {
  ERR_clear_error();
  if (plain.size() > kTlsMaxMessage) return false;
  const int written = SSL_write(state_->session, plain.data(), static_cast<int>(plain.size()));
  Drain(state_->toSend, output);
  return written == static_cast<int>(plain.size());
}

TlsStep TlsClient::Decrypt(std::span<const uint8_t> input, std::vector<uint8_t>& plain) {
  ERR_clear_error();
  Feed(state_->received, input);
  uint8_t record[kTlsMaxMessage];
  // One call returns at most one buffer of plain text. More may remain in the session, so call
  // again with empty input until NeedsInput.
  const int read = SSL_read(state_->session, record, sizeof record);
  if (read > 0) {
    plain.insert(plain.end(), record, record + read);
    return TlsStep::Done;
  }
  return Failure(state_->session, read);
}

// Moves out the received bytes that the session has not read yet; the session can no longer use
// them afterwards.
std::vector<uint8_t> TlsClient::TakeUnusedInput() {
  std::vector<uint8_t> unused;
  Drain(state_->received, unused);
  return unused;
}
}  // namespace platform
