// Guest socket numbers and addresses.
#include "hle/net/socket_mappings.h"

#include <algorithm>

#include "config/runtime_config_file.h"
#include "memory/memory.h"

namespace NetworkHle {
namespace {
using platform::SocketOption;

// Translates socket values between guest and host with two constant tables and a few small
// functions. One table is searched by option level and name; the other is walked entry by entry to
// convert poll masks in either direction. Families, types and options with no counterpart come
// back as nullopt, so a caller has to test the result before using it. Socket addresses are read
// from and written to guest memory field by field, and the last functions sort addresses by their
// leading bytes.
struct GuestOption {
  uint32_t level;
  uint32_t name;
  SocketOption option;
};
constexpr uint32_t kSocketLevel = 0xFFFF;
constexpr uint32_t kTcpLevel = 6;
// Names 0x1007 and 0x1009 both lead to SocketOption::Error, so a host option does not identify a
// single guest name.
constexpr GuestOption kGuestOptions[] = {
    {kSocketLevel, 0x0004, SocketOption::ReuseAddress},    {kSocketLevel, 0x0008, SocketOption::KeepAlive},
    {kSocketLevel, 0x0020, SocketOption::Broadcast},       {kSocketLevel, 0x0080, SocketOption::Linger},
    {kSocketLevel, 0x1001, SocketOption::SendBuffer},      {kSocketLevel, 0x1002, SocketOption::ReceiveBuffer},
    {kSocketLevel, 0x1003, SocketOption::SendLowWater},    {kSocketLevel, 0x1004, SocketOption::ReceiveLowWater},
    {kSocketLevel, 0x1005, SocketOption::SendTimeout},     {kSocketLevel, 0x1006, SocketOption::ReceiveTimeout},
    {kSocketLevel, 0x1007, SocketOption::Error},           {kSocketLevel, 0x1008, SocketOption::Type},
    {kSocketLevel, 0x1009, SocketOption::Error},           {kTcpLevel, 0x0001, SocketOption::NoDelay},
};

struct GuestPollBit {
  uint32_t guest;
  uint16_t host;
};
constexpr GuestPollBit kGuestPollBits[] = {
    {0x01, platform::kPollReadNormal}, {0x02, platform::kPollReadBand},   {0x04, platform::kPollPriority},
    {0x08, platform::kPollWriteNormal}, {0x10, platform::kPollWriteBand}, {0x20, platform::kPollError},
    {0x40, platform::kPollHangUp},     {0x80, platform::kPollInvalid},
};
constexpr uint32_t kGuestRequestable = 0x01 | 0x02 | 0x08;
}  // namespace

std::optional<platform::SocketFamily> MapWiiAf(uint32_t family) {
  if (family == kGuestInet4) return platform::SocketFamily::Inet4;
  if (family == kGuestInet6) return platform::SocketFamily::Inet6;
  return std::nullopt;
}

std::optional<platform::SocketKind> MapWiiSocketType(uint32_t type) {
  if (type == 1) return platform::SocketKind::Stream;
  if (type == 2) return platform::SocketKind::Datagram;
  return std::nullopt;
}

bool IsAllowedProtocol(uint32_t protocol) { return protocol == 0 || protocol == 6 || protocol == 17; }

std::optional<SocketOption> MapSockOpt(uint32_t level, uint32_t name) {
  for (const GuestOption& entry : kGuestOptions) {
    if (entry.level == level && entry.name == name) return entry.option;
  }
  return std::nullopt;
}

uint16_t GuestPollRequest(uint32_t guestEvents) {
  uint16_t events = 0;
  for (const GuestPollBit& bit : kGuestPollBits) {
    // A guest mask of 0x49 is cut to 0x09 and gives the host's read-normal and write-normal bits;
    // 0x40 (hang-up) is dropped from the request.
    if ((guestEvents & kGuestRequestable & bit.guest) != 0) events |= bit.host;
  }
  return events;
}

// No request mask is applied here, so error, hang-up and invalid reach the guest although
// GuestPollRequest never asks for them.
uint32_t GuestPollResult(uint16_t events) {
  uint32_t guest = 0;
  for (const GuestPollBit& bit : kGuestPollBits) {
    if ((events & bit.host) != 0) guest |= bit.guest;
  }
  return guest;
}

platform::SocketAddress ReadWiiSockAddr(uint32_t address) {
  platform::SocketAddress native;
  native.port = Memory::Read16(address + 2);
  // The record's length and family bytes are not read: the family and the address bytes after the
  // fourth keep the defaults of SocketAddress.
  for (uint32_t i = 0; i < 4; ++i) native.bytes[i] = Memory::Read8(address + 4 + i);
  return native;
}

void WriteWiiSockAddr(uint32_t address, const platform::SocketAddress& native) {
  Memory::Write8(address, kGuestSocketAddressBytes);
  Memory::Write8(address + 1, kGuestInet4);
  Memory::Write16(address + 2, native.port);
  for (uint32_t i = 0; i < 4; ++i) Memory::Write8(address + 4 + i, native.bytes[i]);
}

bool IsLoopbackOrLinkLocal(const platform::SocketAddress& address) {
  const auto& b = address.bytes;
  if (address.family == platform::SocketFamily::Inet4) return b[0] == 127 || (b[0] == 169 && b[1] == 254);
  const bool loopback = std::all_of(b.begin(), b.end() - 1, [](uint8_t x) { return x == 0; }) && b[15] == 1;
  const bool mappedLoopback = std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; }) &&
                              b[10] == 0xFF && b[11] == 0xFF && (b[12] == 127 || (b[12] == 169 && b[13] == 254));
  // The mask keeps the top two bits of the second byte, so fe80 to febf count as link-local and
  // fec0 does not.
  return loopback || mappedLoopback || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80);
}

bool IsAnyAddress(const platform::SocketAddress& address) {
  // For IPv4 just the first four bytes decide; whatever the rest of the array holds is ignored.
  const size_t bytes = address.family == platform::SocketFamily::Inet4 ? 4 : 16;
  return std::all_of(address.bytes.begin(), address.bytes.begin() + bytes, [](uint8_t x) { return x == 0; });
}

bool LocalAddressesAllowed() { return RuntimeConfigFile::Get().network_allow_local_addresses.value_or(false); }
}  // namespace NetworkHle
