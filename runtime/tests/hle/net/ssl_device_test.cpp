// "/dev/net/ssl" through the IOS calls, against "openssl s_server" on loopback with a test authority made for the
// test: session slots, handshakes with the right and a wrong name and an unknown authority, data both ways, the
// peer's close, an authentication request written in two pieces, and writes the socket takes only in part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/ios/io_vector.h"
#include "hle/ios/ios_dispatch.h"
#include "hle/net/socket_sender.h"
#include "hle/net/socket_table.h"
#include "hle/net/ssl_device.h"
#include "hle/net/ssl_session.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"
#include "support/guest_memory_fixture.h"
#include "support/loopback_echo.h"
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
constexpr uint32_t kTable = 0x80160200;
constexpr uint32_t kPath = 0x80160300;
constexpr uint32_t kBuffer = 0x80168000;
constexpr uint32_t kBufferBytes = 0x4000;
constexpr uint32_t kBlock = 0x80170000;
constexpr uint32_t kLoopback = 0x7F000001;

class SslDevice : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    savedLocal_ = RuntimeConfigFile::Get().network_allow_local_addresses;
    savedTrust_ = RuntimeConfigFile::Get().network_ssl_trust_file;
    savedEnabled_ = RuntimeConfigFile::Get().network_enabled;
    RuntimeConfigFile::Get().network_allow_local_addresses = true;
    RuntimeConfigFile::Get().network_enabled = true;
    Sockets().DeleteAll();
    for (SslSession& session : SslSessions()) ClearSslSession(session);
    ipTop_ = Open("/dev/net/ip/top");
    ssl_ = Open("/dev/net/ssl");
  }
  void TearDown() override {
    NAND_IOS_Close_HLE(ssl_);
    NAND_IOS_Close_HLE(ipTop_);
    for (SslSession& session : SslSessions()) ClearSslSession(session);
    Sockets().DeleteAll();
    RuntimeConfigFile::Get().network_allow_local_addresses = savedLocal_;
    RuntimeConfigFile::Get().network_ssl_trust_file = savedTrust_;
    RuntimeConfigFile::Get().network_enabled = savedEnabled_;
  }

  static int32_t Open(const std::string& path) {
    Memory::WriteGuestString(kPath, path);
    const int32_t fd = NAND_IOS_Open_HLE(kPath, 0);
    EXPECT_GT(fd, 0) << path;
    return fd;
  }

  static void Trust(const test_support::TlsTestServer& server) {
    RuntimeConfigFile::Get().network_ssl_trust_file = server.AuthorityFile().string();
  }
  static void Store(uint32_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) Memory::Write8(at + static_cast<uint32_t>(i), text[i]);
  }
  // The command through IOS_Ioctlv, with the result word as the first input vector.
  int32_t Command(uint32_t command, std::vector<IoVector> in, const std::vector<IoVector>& out) const {
    Memory::Write32(kResult, 0xDEADBEEF);
    in.insert(in.begin(), IoVector{kResult, 4});
    in.insert(in.end(), out.begin(), out.end());
    for (size_t i = 0; i < in.size(); ++i) {
      Memory::Write32(kTable + 8 * static_cast<uint32_t>(i), in[i].address);
      Memory::Write32(kTable + 8 * static_cast<uint32_t>(i) + 4, in[i].length);
    }
    const auto inputs = static_cast<uint32_t>(in.size() - out.size());
    EXPECT_EQ(NAND_IOS_Ioctlv_HLE(ssl_, command, inputs, static_cast<uint32_t>(out.size()), kTable), 0);
    return static_cast<int32_t>(Memory::Read32(kResult));
  }
  int32_t New(const std::string& host) const {
    Store(kText, host + '\0');
    return Command(1, {}, {{kSession, 4}, {kText, static_cast<uint32_t>(host.size() + 1)}});
  }
  int32_t OnSession(uint32_t command, int32_t session, std::vector<IoVector> in = {},
                    std::optional<IoVector> data = std::nullopt) const {
    Memory::Write32(kSession, static_cast<uint32_t>(session));
    std::vector<IoVector> out = {{kSession, 4}};
    if (data) out.push_back(*data);
    return Command(command, std::move(in), out);
  }
  int32_t Connect(int32_t session, int32_t socket) const {
    Memory::Write32(kSocketWord, static_cast<uint32_t>(socket));
    return OnSession(2, session, {}, IoVector{kSocketWord, 4});
  }
  int32_t Write(int32_t session, const std::string& text) const {
    Store(kText, text);
    return OnSession(5, session, {}, IoVector{kText, static_cast<uint32_t>(text.size())});
  }
  int32_t Read(int32_t session, std::string* text = nullptr) const {
    const int32_t result = OnSession(4, session, {{kBuffer, kBufferBytes}});
    if (text != nullptr && result > 0) {
      for (int32_t i = 0; i < result; ++i) text->push_back(static_cast<char>(Memory::Read8(kBuffer + i)));
    }
    return result;
  }
  // A stream socket connected to the loopback port.
  int32_t ConnectedSocket(uint16_t port) const {
    Memory::Write32(kRequest, 2);
    Memory::Write32(kRequest + 4, 1);
    Memory::Write32(kRequest + 8, 0);
    const int32_t socket = NAND_IOS_Ioctl_HLE(ipTop_, 15, kRequest, 12, 0, 0);
    const uint32_t words[] = {static_cast<uint32_t>(socket), 0, 0x0802'0000u | port, kLoopback};
    for (uint32_t i = 0; i < 4; ++i) Memory::Write32(kRequest + 4 * i, words[i]);
    int32_t result = -26;
    for (int tries = 0; tries < 5000 && result != 0 && result != -30; ++tries) {
      result = NAND_IOS_Ioctl_HLE(ipTop_, 4, kRequest, 16, 0, 0);
      if (result != 0 && result != -30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(result == 0 || result == -30) << result;
    return socket;
  }
  // A session for the host name bound to a socket connected to the port.
  int32_t Session(const std::string& host, uint16_t port) const {
    const int32_t session = New(host);
    EXPECT_EQ(Connect(session, ConnectedSocket(port)), 0);
    return session;
  }
  int32_t Session(const std::string& host, const test_support::TlsTestServer& server) const {
    return Session(host, server.Port());
  }

  int32_t ipTop_ = 0;
  int32_t ssl_ = 0;

 private:
  std::optional<bool> savedLocal_;
  std::optional<std::string> savedTrust_;
  std::optional<bool> savedEnabled_;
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
  ASSERT_EQ(NAND_IOS_Ioctl_HLE(ipTop_, 3, kRequest, 4, 0, 0), 0);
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

// Writes of 64 KB, each its own letters ending in "<end N>" so that the peer's output shows which arrived whole.
class SslWrites : public SslDevice {
 protected:
  static constexpr uint32_t kBlockBytes = 0x10000;
  // Far more than any socket buffers hold: the loop that fills them ends long before.
  static constexpr int kMostBlocks = 16384;
  static constexpr int32_t kShortTimeoutMs = 300;

  static std::string EndOf(int block) { return "<end " + std::to_string(block) + ">\n"; }
  static std::string BlockText(int block) {
    std::string text(kBlockBytes, static_cast<char>('a' + block % 26));
    const std::string end = EndOf(block);
    text.replace(text.size() - end.size(), end.size(), end);
    return text;
  }
  int32_t WriteBlock(int32_t session, int block) const {
    const std::string text = BlockText(block);
    std::memcpy(Memory::GetPointer(kBlock, kBlockBytes), text.data(), text.size());
    return OnSession(5, session, {}, IoVector{kBlock, kBlockBytes});
  }
  // Blocks until one is refused; the count written whole.
  int WriteBlocksUntilRefused(int32_t session, int32_t* refusal) const {
    for (int block = 0; block < kMostBlocks; ++block) {
      *refusal = WriteBlock(session, block);
      if (*refusal != static_cast<int32_t>(kBlockBytes)) return block;
    }
    return kMostBlocks;
  }
  // The session's socket was rerouted to port 80 without TLS, as a mod-pack build does for its service hosts.
  static void CarryWithoutTls(int32_t session) { SslSessions()[session - 1].plaintext = true; }

  const ScopedSslIoTimeout timeout_{kShortTimeoutMs};
};

// A peer that stops reading for longer than the send time-out, while the socket buffers fill: the write whose
// records went only in part fails, and the session fails every later read, write and handshake at once, so
// nothing written later is reported as sent behind the torn record the peer waits to complete.
TEST_F(SslWrites, AWriteTornByAPeerThatStoppedReadingBreaksTheSession) {
  test_support::TlsTestServer server("localhost", {});
  Trust(server);
  const int32_t session = Session("localhost", server);
  ASSERT_EQ(OnSession(3, session), 0);
  ASSERT_EQ(Write(session, "first\n"), 6);
  ASSERT_TRUE(server.WaitForOutput("first\n")) << server.Output();
  server.Pause();
  testing::internal::CaptureStderr();
  int32_t refusal = 0;
  const int whole = WriteBlocksUntilRefused(session, &refusal);
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_EQ(refusal, -5) << "after " << whole << " whole writes";
  EXPECT_EQ(printed,
            "[net] ssl session host=localhost broken: a send stopped before all its bytes went; reads and writes "
            "fail until shutdown\n[net] SSL_WRITE host=localhost size=65536 FAILED ssl_err=-5\n");
  server.Resume();
  // Every write answered in full reached the peer once it read again.
  ASSERT_GT(whole, 0);
  EXPECT_TRUE(server.WaitForOutput(EndOf(whole - 1), std::chrono::seconds(120)));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Write(session, "after the torn one\n"), -5);
  EXPECT_EQ(Read(session), -5);
  EXPECT_EQ(OnSession(3, session), -5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[net] SSL_READ host=localhost FAILED ssl_err=-5\n");
  // A shutdown frees the slot for a new session.
  EXPECT_EQ(OnSession(6, session), 0);
  EXPECT_EQ(New("localhost"), session);
}

int64_t RefusingSender(int, std::span<const uint8_t>, uint32_t, const platform::SocketAddress*, int* error) {
  *error = EAGAIN;  // what a blocking send answers when its time-out passes
  return -1;
}
int64_t TenBytesThenRefusingSender(int native, std::span<const uint8_t> data, uint32_t flags,
                                   const platform::SocketAddress* to, int* error) {
  static bool tookTen = false;
  if (std::exchange(tookTen, !tookTen)) return RefusingSender(native, data, flags, to, error);
  return platform::SendTo(native, data.first(std::min<size_t>(10, data.size())), flags, to, error);
}

// Without TLS, a write of which the socket took nothing fails and may be sent again as it is; one it took in
// part breaks the session, since the game's retry would send that part twice.
TEST_F(SslWrites, APlainWriteRetriedAfterAFailureArrivesOnceInOrder) {
  const std::string text = "0123456789abcdefghij";
  struct Case {
    const char* name;
    SocketSender failing;
    int32_t retried;
    std::string arrives;
  };
  const Case cases[] = {
      {"nothing went", &RefusingSender, static_cast<int32_t>(text.size()), "before;" + text},
      {"ten bytes went", &TenBytesThenRefusingSender, -5, "before;" + text.substr(0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LoopbackListener listener;
    const int32_t session = Session("plain.test", listener.Port());
    CarryWithoutTls(session);
    ASSERT_TRUE(listener.Accept(60000));
    EXPECT_EQ(Write(session, "before;"), 7);
    {
      const ScopedSocketSender failing(c.failing);
      testing::internal::CaptureStderr();
      EXPECT_EQ(Write(session, text), -5);
      testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(Write(session, text), c.retried);
    EXPECT_EQ(listener.Read(c.arrives.size(), 60000), c.arrives);
    EXPECT_FALSE(listener.Readable(0)) << "more than that arrived";
    EXPECT_EQ(OnSession(6, session), 0);
  }
}

// An authentication request released by its last write, of which the socket takes nothing, is held again: the
// game's retry of that write sends the whole request in one piece, not its tail alone.
TEST_F(SslWrites, AReleasedRequestThatWentNowhereIsHeldAgainForTheRetry) {
  test_support::LoopbackListener listener;
  const int32_t session = Session("nas.gildercrest.test", listener.Port());
  CarryWithoutTls(session);
  ASSERT_TRUE(listener.Accept(60000));
  const std::string head = "POST /ac HTTP/1.1\r\nHost: nas.gildercrest.test\r\n";
  const std::string rest = "Content-Length: 5\r\n\r\nhello";
  EXPECT_EQ(Write(session, head), static_cast<int32_t>(head.size()));
  {
    const ScopedSocketSender failing(&RefusingSender);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Write(session, rest), -5);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_FALSE(listener.Readable(0));
  EXPECT_EQ(Write(session, rest), static_cast<int32_t>(rest.size()));
  EXPECT_EQ(listener.Read(head.size() + rest.size(), 60000), head + rest);
  EXPECT_FALSE(listener.Readable(0));
}
}  // namespace
