// The ip/top device against loopback echo servers and a listener: sockets, connect, send and receive, the
// authentication requests held back until whole, poll and options.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "hle/net/net_fixture.h"
#include "hle/net/socket_sender.h"
#include "support/loopback_echo.h"

namespace {
using namespace net_test;
using test_support::LoopbackEcho;
using Clock = std::chrono::steady_clock;

class IpTopSockets : public NetTest {
 protected:
  // Connects a new stream socket to the loopback port, then polls (time-out 0) until it is writable, at most 5 s.
  int32_t ConnectedStream(uint16_t port) {
    const int32_t socket = NewSocket(1);
    const int32_t started = Ioctl(4, AddressRequest(socket, port, kLoopback));
    EXPECT_TRUE(started == 0 || started == -26) << started;
    EXPECT_TRUE(WaitForEvents(socket, 0x08));
    return socket;
  }
  // Polls the socket for the guest events until they are returned or 5 s pass.
  bool WaitForEvents(int32_t socket, uint32_t events) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      Words(kOut, {static_cast<uint32_t>(socket), events, 0});
      if (Ioctl(11, {0, 0}, 12) == 1 && (Memory::Read32(kOut + 8) & events) != 0) return true;
    }
    return false;
  }
};

TEST_F(IpTopSockets, TwentyFourSocketsThenTheTableIsFull) {
  for (int32_t expected = 0; expected < 24; ++expected) EXPECT_EQ(NewSocket(expected % 2 + 1), expected);
  testing::internal::CaptureStderr();
  EXPECT_EQ(NewSocket(1), -33);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SO_SOCKET af=2 type=1 proto=0 failed host=0 wii=-33"),
            std::string::npos);
  EXPECT_EQ(Ioctl(3, {5}), 0);
  EXPECT_EQ(NewSocket(1), 5);
  EXPECT_EQ(Ioctl(3, {24}), -8);
  EXPECT_EQ(Ioctl(20, {}), -8);
}

TEST_F(IpTopSockets, OnlyStreamAndDatagramSocketsOfKnownProtocolsAreMade) {
  testing::internal::CaptureStderr();
  for (const auto& request : std::vector<std::vector<uint32_t>>{{3, 1, 0}, {2, 3, 0}, {2, 0, 0}, {2, 1, 255}, {2, 2, 1}}) {
    EXPECT_EQ(Ioctl(15, request), -28) << request[0] << " " << request[1] << " " << request[2];
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Ioctl(15, {2, 1, 6}), 0);
  EXPECT_EQ(Ioctl(15, {2, 2, 17}), 1);
}

TEST_F(IpTopSockets, ALineGoesThroughTheStreamEchoAndBack) {
  LoopbackEcho echo(LoopbackEcho::Kind::Stream);
  const int32_t socket = ConnectedStream(echo.Port());
  EXPECT_EQ(Send(socket, "hello echo\n"), 11);
  EXPECT_EQ(Ioctl(20, {}), 0);
  ASSERT_TRUE(WaitForEvents(socket, 0x01));
  EXPECT_EQ(Receive(socket, 0, 64), 11);
  EXPECT_EQ(Text(kOut, 11), "hello echo\n");
  Words(kOut, {0, 0});
  EXPECT_EQ(Ioctl(6, {static_cast<uint32_t>(socket)}, 8), 0);
  EXPECT_EQ(Memory::Read32(kOut), 0x0802'0000u | echo.Port());
  EXPECT_EQ(Memory::Read32(kOut + 4), kLoopback);
  EXPECT_EQ(Ioctl(14, {static_cast<uint32_t>(socket), 1}), 0);
  EXPECT_EQ(Ioctl(14, {static_cast<uint32_t>(socket), 3}), -28);
}

// A request to the authentication endpoint over plain HTTP leaves in one piece: nothing of it is sent before its
// body is whole, each held write reports its own size, and what follows the request is sent as it comes.
TEST_F(IpTopSockets, APlainAuthenticationRequestIsHeldBackUntilItIsWhole) {
  test_support::LoopbackListener listener;
  const int32_t socket = ConnectedStream(listener.Port());
  ASSERT_TRUE(listener.Accept(60000));
  // Port 80 of loopback is not the test's to bind, and a connect the guest does not wait for records no port (the
  // game's are deferred, which records it): the socket is taken as connected to port 80.
  NetworkHle::Sockets().Get(socket)->remotePort = 80;
  const std::string header = "POST /ac HTTP/1.1\r\nHost: nas.example\r\nContent-Length:  05 \r\n\r\n";
  EXPECT_EQ(Send(socket, header.substr(0, 10)), 10);
  EXPECT_EQ(Send(socket, header.substr(10)), static_cast<int32_t>(header.size() - 10));
  EXPECT_EQ(Send(socket, "ab"), 2);
  EXPECT_FALSE(listener.Readable(500)) << "the header went out before the body";
  EXPECT_EQ(Send(socket, "cde"), 3);
  EXPECT_EQ(listener.Read(header.size() + 5, 60000), header + "abcde");
  EXPECT_EQ(Send(socket, "GET / HTTP/1.1\r\n"), 16);
  EXPECT_EQ(listener.Read(16, 60000), "GET / HTTP/1.1\r\n");
}

// A held request whose release finds the socket full is held again: the game's retry of its last write, once the
// peer has read, sends the whole request.
TEST_F(IpTopSockets, AHeldRequestThatFindsTheSocketFullIsSentWholeWhenTheWriteIsRetried) {
  test_support::LoopbackListener listener;
  const int32_t socket = ConnectedStream(listener.Port());
  ASSERT_TRUE(listener.Accept(60000));
  NetworkHle::Sockets().Get(socket)->remotePort = 80;
  const std::string filler(16384, 'x');
  size_t filled = 0;
  for (int32_t sent = 0; sent >= 0 && filled < (64u << 20); filled += static_cast<size_t>(std::max(sent, 0))) {
    sent = Send(socket, filler);
    ASSERT_TRUE(sent >= 0 || sent == -6) << sent;
  }
  const std::string header = "POST /ac HTTP/1.1\r\nContent-Length: 3\r\n\r\n";
  EXPECT_EQ(Send(socket, header), static_cast<int32_t>(header.size()));
  EXPECT_EQ(Send(socket, "abc"), -6) << "the socket is still full";
  EXPECT_EQ(listener.Read(filled, 60000).size(), filled);
  EXPECT_EQ(Send(socket, "abc"), 3);
  EXPECT_EQ(listener.Read(header.size() + 3, 60000), header + "abc");
}

// Each send through the seam takes at most the next of these counts of bytes, then all it is offered.
std::vector<size_t> g_takes;
int64_t TakeShort(int native, std::span<const uint8_t> data, uint32_t flags, const platform::SocketAddress* to,
                  int* error) {
  size_t most = data.size();
  if (!g_takes.empty()) {
    most = std::min(most, g_takes.front());
    g_takes.erase(g_takes.begin());
  }
  return platform::SendTo(native, data.first(most), flags, to, error);
}

// A released request the socket takes only in part: what the game was told went out and did not stays held in
// front of its next write, and each answer counts only the game's own bytes that went, so the game's retries
// of the rest of its write (from the offset it was told) bring the peer the request whole, once.
TEST_F(IpTopSockets, AReleasedRequestTakenInPartKeepsTheRestAndAnswersTheGamesOwnBytes) {
  const std::string header = "POST /ac HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
  const std::string body = "0123456789";
  const size_t held = header.size();
  struct Case {
    const char* name;
    std::vector<size_t> takes;  // of the sends after the header was held
    std::vector<int32_t> answers;  // to the game's writes of what is left of its body
  };
  const Case cases[] = {
      {"all of it", {}, {10}},
      {"the header and 4 bytes of the body", {held + 4}, {4, 6}},
      {"the header alone", {held}, {-6, 10}},
      {"5 bytes short of the header", {held - 5}, {-6, 10}},
      {"5 bytes short of the header, then 2 of those 5", {held - 5, 2}, {-6, -6, 10}},
      {"5 bytes short of the header, then those 5 and 3 of the body", {held - 5, 8}, {-6, 3, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkHle::Sockets().DeleteAll();
    test_support::LoopbackListener listener;
    const int32_t socket = ConnectedStream(listener.Port());
    ASSERT_TRUE(listener.Accept(60000));
    NetworkHle::Sockets().Get(socket)->remotePort = 80;
    ASSERT_EQ(Send(socket, header), static_cast<int32_t>(header.size()));
    g_takes = c.takes;
    const NetworkHle::ScopedSocketSender shortWrites(&TakeShort);
    std::vector<int32_t> answers;
    for (size_t sent = 0; sent < body.size() && answers.size() < 8;) {
      const int32_t answer = Send(socket, body.substr(sent));
      answers.push_back(answer);
      ASSERT_LE(answer, static_cast<int32_t>(body.size() - sent)) << "more than the game wrote";
      if (answer > 0) sent += static_cast<size_t>(answer);
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(listener.Read(header.size() + body.size(), 60000), header + body);
    EXPECT_FALSE(listener.Readable(0)) << "nothing twice";
  }
}

TEST_F(IpTopSockets, ADatagramComesBackWithItsSender) {
  LoopbackEcho echo(LoopbackEcho::Kind::Datagram);
  const int32_t socket = NewSocket(2);
  EXPECT_EQ(Send(socket, "ping", std::pair{echo.Port(), kLoopback}), 4);
  ASSERT_TRUE(WaitForEvents(socket, 0x01));
  EXPECT_EQ(Receive(socket, 0, 64, true), 4);
  EXPECT_EQ(Text(kOut, 4), "ping");
  EXPECT_EQ(Memory::Read32(kSender), 0x0802'0000u | echo.Port());
  EXPECT_EQ(Memory::Read32(kSender + 4), kLoopback);
  EXPECT_EQ(Ioctl(14, {static_cast<uint32_t>(socket), 2}), 0);
}

TEST_F(IpTopSockets, AConnectToAClosedPortIsRefused) {
  const uint16_t port = test_support::RefusedLoopbackPort();
  const int32_t socket = NewSocket(1);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int32_t result = Ioctl(4, AddressRequest(socket, port, kLoopback));
  while ((result == -26 || result == -7) && Clock::now() < deadline) result = Ioctl(4, AddressRequest(socket, port, kLoopback));
  EXPECT_EQ(result, -14);
  EXPECT_EQ(Ioctl(20, {}), -14);
}

TEST_F(IpTopSockets, AnEmptyStreamAnswersWouldBlockWithoutAMessage) {
  LoopbackEcho echo(LoopbackEcho::Kind::Stream);
  const int32_t socket = ConnectedStream(echo.Port());
  testing::internal::CaptureStderr();
  EXPECT_EQ(Receive(socket, 4, 64), -6);
  EXPECT_EQ(Ioctl(5, {static_cast<uint32_t>(socket), 4, 4}), 0);
  EXPECT_EQ(Ioctl(5, {static_cast<uint32_t>(socket), 3, 0}), 4);
  EXPECT_EQ(Receive(socket, 0, 64), -6);
  EXPECT_EQ(Ioctl(5, {static_cast<uint32_t>(socket), 4, 0}), 0);
  EXPECT_EQ(Ioctl(5, {static_cast<uint32_t>(socket), 3, 0}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Ioctl(20, {}), -6);
}

TEST_F(IpTopSockets, ARepeatedSendFailureIsPrintedOnce) {
  const int32_t socket = NewSocket(1);
  testing::internal::CaptureStderr();
  const int32_t failed = Send(socket, "lost");
  EXPECT_LT(failed, 0);
  EXPECT_NE(failed, -6);
  EXPECT_EQ(Send(socket, "lost"), failed);
  EXPECT_EQ(Ioctl(20, {}), failed);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find("[net] send failed fd=0 size=4"), 0u);
  EXPECT_EQ(printed.find("send failed"), printed.rfind("send failed"));
}

TEST_F(IpTopSockets, PollMarksDeletedSocketsAndRefusesBadSizes) {
  const int32_t socket = NewSocket(2);
  const int32_t gone = NewSocket(2);
  EXPECT_EQ(Ioctl(3, {static_cast<uint32_t>(gone)}), 0);
  Words(kOut, {static_cast<uint32_t>(socket), 0x08, 0xFF, static_cast<uint32_t>(gone), 0x01, 0xFF});
  EXPECT_EQ(Ioctl(11, {0, 0}, 24), 2);
  EXPECT_EQ(Memory::Read32(kOut + 8), 0x08u);
  EXPECT_EQ(Memory::Read32(kOut + 20), 0x80u);
  for (uint32_t length : {11u, 300u}) EXPECT_EQ(Ioctl(11, {0, 0}, length), -28);
  EXPECT_EQ(Ioctl(11, {0}, 12), -28);
}

struct OptionCase {
  uint32_t level, name, value, expected;
};

TEST_F(IpTopSockets, OptionsGoThroughTheTableAndUnknownOnesAreRefused) {
  const int32_t socket = NewSocket(1);
  const auto s = static_cast<uint32_t>(socket);
  const OptionCase cases[] = {
      {0xFFFF, 0x0004, 1, 1},       // reuse address
      {0xFFFF, 0x0008, 1, 1},       // keep-alive
      {0xFFFF, 0x1006, 1500, 1500},  // receive time-out, milliseconds
      {0xFFFF, 0x1005, 2000, 2000},  // send time-out
      {6, 0x0001, 1, 1},             // no delay
  };
  for (const OptionCase& c : cases) {
    EXPECT_EQ(Ioctl(9, {s, c.level, c.name, 4, c.value}), 0) << std::hex << c.name;
    Words(kOut, {s, c.level, c.name, 0, 0xDEAD});
    EXPECT_EQ(NetworkHle::HandleIpTopIoctl(8, 0, 0, kOut, 20), 0) << std::hex << c.name;
    EXPECT_EQ(Memory::Read32(kOut + 12), 4u);
    EXPECT_EQ(Memory::Read32(kOut + 16), c.expected) << std::hex << c.name;
  }
  Words(kOut, {s, 0xFFFF, 0x1008, 0, 0});
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(8, 0, 0, kOut, 20), 0);
  EXPECT_EQ(Memory::Read32(kOut + 16), 1u);
  EXPECT_EQ(Ioctl(9, {s, 0xFFFF, 0x0080, 8, 1, 7}), 0);
  Words(kOut, {s, 0xFFFF, 0x0080, 0, 0, 0});
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(8, 0, 0, kOut, 24), 0);
  EXPECT_EQ(Memory::Read32(kOut + 12), 8u);
  EXPECT_EQ(Memory::Read32(kOut + 20), 7u);
  EXPECT_EQ(Ioctl(9, {s, 0xFFFF, 0x0080, 4, 1}), -28);
  EXPECT_EQ(Ioctl(9, {s, 0xFFFF, 0x7777, 4, 1}), -28);
  EXPECT_EQ(Ioctl(9, {s, 0, 0x0004, 4, 1}), -28);
  EXPECT_EQ(Ioctl(9, {s, 0xFFFF, 0x0004, 2, 1}), -28);
  Words(kOut, {s, 0xFFFF, 0x7777, 0, 0});
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(8, 0, 0, kOut, 20), -28);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(8, 0, 0, kOut, 19), -28);
}

TEST_F(IpTopSockets, ShortOrUnmappedRequestsAreRefusedBeforeAnyRead) {
  const int32_t socket = NewSocket(1);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(2, kIn, 15, 0, 0), -28);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(15, 0x817FFFFC, 12, 0, 0), -28);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(6, kIn, 4, kOut, 7), -28);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(3, 0, 4, 0, 0), -28);
  const RuntimeHle::IoVector shortParams[] = {{kData, 4}, {kParams, 19}};
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(13, shortParams, {}), -28);
  const RuntimeHle::IoVector outside[] = {{kData, 4}, {0x817FFFF0, 20}};
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(13, outside, {}), -28);
  const RuntimeHle::IoVector params[] = {{kParams, 8}};
  const RuntimeHle::IoVector unmapped[] = {{0x817FFFF0, 64}};
  Words(kParams, {static_cast<uint32_t>(socket), 0});
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(12, params, unmapped), -28);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(12, {}, unmapped), -28);
  for (uint32_t command : {0u, 1u, 12u, 13u, 18u, 19u, 24u, 32u}) EXPECT_EQ(Ioctl(command, {}), -28) << command;
  for (uint32_t command : {25u, 30u, 11u}) EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(command, {}, {}), -28) << command;
}

class IpTopRefusals : public IpTopSockets {
 protected:
  void SetUp() override {
    IpTopSockets::SetUp();
    RuntimeConfigFile::Get().network_allow_local_addresses = std::nullopt;
  }
};

TEST_F(IpTopRefusals, LoopbackLinkLocalAndTheAnyAddressAreRefusedByDefault) {
  LoopbackEcho echo(LoopbackEcho::Kind::Datagram);
  const int32_t stream = NewSocket(1);
  for (uint32_t address : {kLoopback, 0x7F0000FEu, 0u}) {
    EXPECT_EQ(Ioctl(4, AddressRequest(stream, echo.Port(), address)), -2) << std::hex << address;
  }
  const int32_t datagram = NewSocket(2);
  EXPECT_EQ(Send(datagram, "ping", std::pair{echo.Port(), kLoopback}), -2);
  EXPECT_EQ(Ioctl(20, {}), -2);
  EXPECT_EQ(Ioctl(2, AddressRequest(datagram, 0, 0)), -2);
  EXPECT_EQ(Ioctl(2, AddressRequest(datagram, 0, kLoopback)), 0);
}
}  // namespace
