// The SSL device against "openssl s_server" on loopback with a test authority made for the test: session slots,
// handshakes with the right and a wrong name and an unknown authority, data both ways, the peer's close, and
// an authentication request written in two pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/ios/io_vector.h"
#include "hle/net/ip_top_ioctl.h"
#include "hle/net/socket_table.h"
#include "hle/net/ssl_device.h"
#include "hle/net/ssl_session.h"
#include "memory/memory.h"
#include "support/guest_memory_fixture.h"
#include "support/substring_count.h"
#include "support/tls_test_server.h"

namespace {
using namespace NetworkHle;
using RuntimeHle::IoVector;

constexpr uint32_t kResult = 0x80160000;
constexpr uint32_t kSession = 0x80160010;
constexpr uint32_t kSocketWord = 0x80160020;
constexpr uint32_t kRequest = 0x80160100;
constexpr uint32_t kText = 0x80161000;
constexpr uint32_t kBuffer = 0x80168000;
constexpr uint32_t kBufferBytes = 0x4000;
constexpr uint32_t kLoopback = 0x7F000001;

class SslDevice : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    savedLocal_ = RuntimeConfigFile::Get().network_allow_local_addresses;
    savedTrust_ = RuntimeConfigFile::Get().network_ssl_trust_file;
    RuntimeConfigFile::Get().network_allow_local_addresses = true;
    Sockets().DeleteAll();
    for (SslSession& session : SslSessions()) ClearSslSession(session);
  }
  void TearDown() override {
    for (SslSession& session : SslSessions()) ClearSslSession(session);
    Sockets().DeleteAll();
    RuntimeConfigFile::Get().network_allow_local_addresses = savedLocal_;
    RuntimeConfigFile::Get().network_ssl_trust_file = savedTrust_;
  }

  static void Trust(const test_support::TlsTestServer& server) {
    RuntimeConfigFile::Get().network_ssl_trust_file = server.AuthorityFile().string();
  }
  static void Store(uint32_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) Memory::Write8(at + static_cast<uint32_t>(i), text[i]);
  }
  static int32_t Command(uint32_t command, std::vector<IoVector> in, std::vector<IoVector> out) {
    Memory::Write32(kResult, 0xDEADBEEF);
    in.insert(in.begin(), IoVector{kResult, 4});
    EXPECT_EQ(HandleSslIoctlv(command, in, out), 0);
    return static_cast<int32_t>(Memory::Read32(kResult));
  }
  static int32_t New(const std::string& host) {
    Store(kText, host + '\0');
    return Command(1, {}, {{kSession, 4}, {kText, static_cast<uint32_t>(host.size() + 1)}});
  }
  static int32_t OnSession(uint32_t command, int32_t session, std::vector<IoVector> in = {},
                           std::optional<IoVector> data = std::nullopt) {
    Memory::Write32(kSession, static_cast<uint32_t>(session));
    std::vector<IoVector> out = {{kSession, 4}};
    if (data) out.push_back(*data);
    return Command(command, std::move(in), out);
  }
  static int32_t Connect(int32_t session, int32_t socket) {
    Memory::Write32(kSocketWord, static_cast<uint32_t>(socket));
    return OnSession(2, session, {}, IoVector{kSocketWord, 4});
  }
  static int32_t Write(int32_t session, const std::string& text) {
    Store(kText, text);
    return OnSession(5, session, {}, IoVector{kText, static_cast<uint32_t>(text.size())});
  }
  static int32_t Read(int32_t session, std::string* text = nullptr) {
    const int32_t result = OnSession(4, session, {{kBuffer, kBufferBytes}});
    if (text != nullptr && result > 0) {
      for (int32_t i = 0; i < result; ++i) text->push_back(static_cast<char>(Memory::Read8(kBuffer + i)));
    }
    return result;
  }
  // A stream socket connected to the loopback port.
  static int32_t ConnectedSocket(uint16_t port) {
    Memory::Write32(kRequest, 2);
    Memory::Write32(kRequest + 4, 1);
    Memory::Write32(kRequest + 8, 0);
    const int32_t socket = HandleIpTopIoctl(15, kRequest, 12, 0, 0);
    const uint32_t words[] = {static_cast<uint32_t>(socket), 0, 0x0802'0000u | port, kLoopback};
    for (uint32_t i = 0; i < 4; ++i) Memory::Write32(kRequest + 4 * i, words[i]);
    int32_t result = -26;
    for (int tries = 0; tries < 5000 && result != 0 && result != -30; ++tries) {
      result = HandleIpTopIoctl(4, kRequest, 16, 0, 0);
      if (result != 0 && result != -30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(result == 0 || result == -30) << result;
    return socket;
  }
  // A session for the host name bound to a socket connected to the server.
  static int32_t Session(const std::string& host, const test_support::TlsTestServer& server) {
    const int32_t session = New(host);
    EXPECT_EQ(Connect(session, ConnectedSocket(server.Port())), 0);
    return session;
  }

 private:
  std::optional<bool> savedLocal_;
  std::optional<std::string> savedTrust_;
};

TEST_F(SslDevice, FourSessionsThenTheSlotsAreFullAndBadIdentifiersAreRefused) {
  for (int32_t expected = 1; expected <= 4; ++expected) EXPECT_EQ(New("localhost"), expected);
  testing::internal::CaptureStderr();
  EXPECT_EQ(New(""), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[net] SSL_NEW host=? FAILED: all 4 session slots in use\n");
  EXPECT_EQ(Connect(5, 0), -8);
  EXPECT_EQ(OnSession(3, 0), -8);
  EXPECT_EQ(Connect(1, 7), -5);
  EXPECT_EQ(Sockets().lastError, -8);
  EXPECT_EQ(OnSession(6, 2), 0);
  EXPECT_EQ(OnSession(7, 2), -8);
  EXPECT_EQ(New("again"), 2);
  EXPECT_EQ(Command(17, {}, {}), -1);
  EXPECT_EQ(Command(20, {}, {}), 0);
}

TEST_F(SslDevice, ClosingTheBoundSocketFreesTheSession) {
  test_support::TlsTestServer server("localhost", {"-www"});
  Trust(server);
  const int32_t session = Session("localhost", server);
  const int32_t other = New("localhost");
  Memory::Write32(kRequest, static_cast<uint32_t>(SslSessions()[session - 1].socketIndex));
  ASSERT_EQ(HandleIpTopIoctl(3, kRequest, 4, 0, 0), 0);
  EXPECT_EQ(OnSession(3, session), -8);
  EXPECT_EQ(OnSession(7, other), 0);
  EXPECT_EQ(New("localhost"), session);
}

TEST_F(SslDevice, TheRightNameHandshakesAndCarriesDataBothWays) {
  test_support::TlsTestServer server("localhost", {"-www"});
  Trust(server);
  const int32_t session = Session("localhost", server);
  EXPECT_EQ(OnSession(3, session), 0);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  EXPECT_EQ(Write(session, request), static_cast<int32_t>(request.size()));
  std::string answer;
  while (answer.find("\r\n") == std::string::npos && Read(session, &answer) > 0) {
  }
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 200 ok");
}

TEST_F(SslDevice, ThePeersCloseIsMinus6AndPrintedOnce) {
  test_support::TlsTestServer server("localhost", {"-www"});
  Trust(server);
  const int32_t session = Session("localhost", server);
  ASSERT_GT(Write(session, "GET / HTTP/1.0\r\n\r\n"), 0);
  testing::internal::CaptureStderr();
  int32_t result = 0;
  for (int reads = 0; reads < 1000 && result >= 0; ++reads) result = Read(session);
  EXPECT_EQ(result, -6);
  EXPECT_EQ(Read(session), -6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[net] SSL_READ host=localhost FAILED ssl_err=-6 (peer closed)\n");
}

TEST_F(SslDevice, AWrongNameIsMinus9WithOneFailureLine) {
  test_support::TlsTestServer server("localhost", {"-www"});
  Trust(server);
  const int32_t session = Session("elsewhere.test", server);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OnSession(3, session), -9);
  EXPECT_LT(OnSession(3, session), 0);
  EXPECT_LT(Write(session, "GET / HTTP/1.0\r\n\r\n"), 0);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(printed, "ssl handshake FAILED"), 1) << printed;
  EXPECT_NE(printed.find("[net] ssl handshake FAILED host=elsewhere.test ssl_err=-9\n"), std::string::npos);
}

TEST_F(SslDevice, AnUnknownAuthorityIsMinus1) {
  test_support::TlsTestServer server("localhost", {"-www"});
  RuntimeConfigFile::Get().network_ssl_trust_file.reset();
  const int32_t session = Session("localhost", server);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OnSession(3, session), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[net] ssl handshake FAILED host=localhost ssl_err=-1\n");
}

TEST_F(SslDevice, AnAuthenticationRequestWrittenInTwoPiecesArrivesInOne) {
  test_support::TlsTestServer server("nas.gildercrest.test", {});
  Trust(server);
  const int32_t session = Session("nas.gildercrest.test", server);
  ASSERT_EQ(OnSession(3, session), 0);
  const std::string head = "POST /ac HTTP/1.1\r\nHost: nas.gildercrest.test\r\n";
  const std::string rest = "Content-Length: 5\r\n\r\nhello";
  EXPECT_EQ(Write(session, head), static_cast<int32_t>(head.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.Output().find("POST"), std::string::npos);
  EXPECT_EQ(Write(session, rest), static_cast<int32_t>(rest.size()));
  EXPECT_TRUE(server.WaitForOutput(head + rest)) << server.Output();
}
}  // namespace
