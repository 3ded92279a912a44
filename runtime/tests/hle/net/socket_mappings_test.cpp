// The error, family, type, option and poll-bit tables, the guest socket address and the address classes.
#include "hle/net/socket_mappings.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "hle/net/socket_errors.h"
#include "support/guest_memory_fixture.h"

namespace {
using namespace NetworkHle;

// Checks the lookups between the host's socket values and the console's: errors, families, types,
// options and poll bits. It then checks which addresses count as local, and how a guest socket
// address is read and written. A guest number with no host counterpart gives an empty result, not
// a default. Only the last test needs guest memory; the others call functions on plain values.
struct ErrorCase {
  int error;
  // Expected when the second argument is true, other when it is false. Only EWOULDBLOCK tells them
  // apart here, -6 against -26.
  int32_t data;
  int32_t other;
};

TEST(SocketErrors, HostErrorsBecomeTheConsolesCodes) {
  const ErrorCase cases[] = {
      {EACCES, -2, -2},         {EWOULDBLOCK, -6, -26},  {EINPROGRESS, -26, -26}, {EALREADY, -7, -7},
      {ENOTSOCK, -8, -8},       {EADDRINUSE, -3, -3},    {ENETUNREACH, -40, -40}, {ENETRESET, -39, -39},
      {ECONNRESET, -15, -15},   {ENOBUFS, -49, -49},     {EISCONN, -30, -30},     {ENOTCONN, -56, -56},
      {ECONNREFUSED, -14, -14}, {EHOSTUNREACH, -23, -23}, {EPERM, -1, -1},         {0, -1, -1},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(TranslateSocketError(c.error, true), c.data) << c.error;
    EXPECT_EQ(TranslateSocketError(c.error, false), c.other) << c.error;
  }
  // EINVAL from a connect ends up as -7, the code EALREADY has, while ECONNREFUSED passes through
  // unchanged.
  EXPECT_EQ(TranslateSocketError(NormalizeConnectError(EINVAL), false), -7);
  EXPECT_EQ(NormalizeConnectError(ECONNREFUSED), ECONNREFUSED);
  for (int error : {EWOULDBLOCK, EINPROGRESS, EALREADY}) EXPECT_TRUE(IsWouldBlockError(error));
  EXPECT_FALSE(IsWouldBlockError(ECONNREFUSED));
}

TEST(SocketMappings, FamiliesTypesAndProtocols) {
  EXPECT_EQ(MapWiiAf(2), platform::SocketFamily::Inet4);
  EXPECT_EQ(MapWiiAf(23), platform::SocketFamily::Inet6);
  // 10 is AF_INET6 on Linux, but the guest's number is 23, so host numbers must not slip through.
  for (uint32_t family : {0u, 1u, 3u, 10u, 24u}) EXPECT_FALSE(MapWiiAf(family)) << family;
  EXPECT_EQ(MapWiiSocketType(1), platform::SocketKind::Stream);
  EXPECT_EQ(MapWiiSocketType(2), platform::SocketKind::Datagram);
  for (uint32_t type : {0u, 3u, 4u, 5u, 6u}) EXPECT_FALSE(MapWiiSocketType(type)) << type;
  // 0 leaves the choice to the socket type, 6 is TCP and 17 is UDP.
  for (uint32_t protocol : {0u, 6u, 17u}) EXPECT_TRUE(IsAllowedProtocol(protocol));
  for (uint32_t protocol : {1u, 2u, 58u, 255u}) EXPECT_FALSE(IsAllowedProtocol(protocol));
}

TEST(SocketMappings, OptionNamesOfTheSocketAndTcpLevels) {
  using platform::SocketOption;
  EXPECT_EQ(MapSockOpt(0xFFFF, 0x1009), SocketOption::Error);
  // Two guest option numbers lead to the same host option.
  EXPECT_EQ(MapSockOpt(0xFFFF, 0x1007), SocketOption::Error);
  EXPECT_EQ(MapSockOpt(0xFFFF, 0x0080), SocketOption::Linger);
  EXPECT_EQ(MapSockOpt(0xFFFF, 0x1006), SocketOption::ReceiveTimeout);
  // A number has meaning only with its level: 1 is NoDelay at level 6 and nothing at 0xFFFF.
  EXPECT_EQ(MapSockOpt(6, 1), SocketOption::NoDelay);
  EXPECT_FALSE(MapSockOpt(6, 0x0004));
  EXPECT_FALSE(MapSockOpt(0xFFFF, 0x0001));
  EXPECT_FALSE(MapSockOpt(1, 0x0004));  // Linux's own socket level is not the guest's
}

TEST(SocketMappings, PollBitsAtTheGuestLevel) {
  // The bits that can be asked for are 0x01, 0x02 and 0x08, together 0x0B; the other five are
  // dropped from the request.
  EXPECT_EQ(GuestPollResult(GuestPollRequest(0xFF)), 0x0Bu);  // only read-normal, read-band, write-normal asked
  for (uint32_t bit = 1; bit <= 0x80; bit <<= 1) EXPECT_EQ(GuestPollResult(GuestPollRequest(bit) | 0), bit & 0x0B);
  // Results may carry bits that a request cannot: 0x80 here, then 0x20 with 0x40, and 0x04 with
  // 0x10.
  EXPECT_EQ(GuestPollResult(platform::kPollInvalid), 0x80u);
  EXPECT_EQ(GuestPollResult(platform::kPollHangUp | platform::kPollError), 0x60u);
  EXPECT_EQ(GuestPollResult(platform::kPollPriority | platform::kPollWriteBand), 0x14u);
}

TEST(SocketMappings, LocalAddressClasses) {
  const auto four = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Leaves family at its default, and the bytes not named become zero.
    return platform::SocketAddress{.bytes = {a, b, c, d}};
  };
  const auto six = [](std::array<uint8_t, 16> bytes) {
    return platform::SocketAddress{.family = platform::SocketFamily::Inet6, .bytes = bytes};
  };
  EXPECT_TRUE(IsLoopbackOrLinkLocal(four(127, 0, 0, 1)));
  EXPECT_TRUE(IsLoopbackOrLinkLocal(four(127, 200, 3, 4)));
  EXPECT_TRUE(IsLoopbackOrLinkLocal(four(169, 254, 10, 1)));
  EXPECT_FALSE(IsLoopbackOrLinkLocal(four(10, 0, 0, 1)));
  EXPECT_FALSE(IsLoopbackOrLinkLocal(four(169, 253, 1, 1)));
  EXPECT_TRUE(IsLoopbackOrLinkLocal(six({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})));
  EXPECT_TRUE(IsLoopbackOrLinkLocal(six({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9})));
  // An IPv4 address mapped into IPv6, after ten zeros and two 0xFF, is judged by its last four
  // bytes, here 127.0.0.1.
  EXPECT_TRUE(IsLoopbackOrLinkLocal(six({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1})));
  EXPECT_FALSE(IsLoopbackOrLinkLocal(six({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})));
  EXPECT_TRUE(IsAnyAddress(four(0, 0, 0, 0)));
  EXPECT_FALSE(IsAnyAddress(four(0, 0, 0, 1)));
  EXPECT_TRUE(IsAnyAddress(six({})));
}

using GuestSocketAddress = GuestMemoryTest;

TEST_F(GuestSocketAddress, ReadAndWrittenBigEndian) {
  // Length 8, family 2, port 0x1F90 (31 * 256 + 144 = 8080), then the four address bytes.
  PutBytes(kData, {8, 2, 0x1F, 0x90, 192, 168, 1, 20});
  const platform::SocketAddress address = ReadWiiSockAddr(kData);
  EXPECT_EQ(address.port, 8080);
  EXPECT_EQ(address.bytes[0], 192);
  EXPECT_EQ(address.bytes[3], 20);
  // Written to another place, so the comparison cannot pass on the bytes put there for reading.
  WriteWiiSockAddr(kData + 16, address);
  EXPECT_EQ(Bytes(kData + 16, 8), (std::vector<uint8_t>{8, 2, 0x1F, 0x90, 192, 168, 1, 20}));
}
}  // namespace
