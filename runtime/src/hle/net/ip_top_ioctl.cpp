// The scalar commands of "/dev/net/ip/top".
#include "hle/net/ip_top_ioctl.h"

#include <cstdio>
#include <string>
#include <vector>

#include "hle/ios/ios_guest_io.h"
#include "hle/net/deferred_connect.h"
#include "hle/net/net_log.h"
#include "hle/net/poll_descriptors.h"
#include "hle/net/socket_calls.h"
#include "hle/net/socket_errors.h"
#include "hle/net/socket_mappings.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"

namespace NetworkHle {
namespace {
// Read limit for an address text whose input length is given as 0; a nonzero length is used as it
// stands.
constexpr uint32_t kDefaultTextBytes = 256;

// Whether length bytes at address are at least need and mapped.
bool Holds(uint32_t address, uint32_t length, uint32_t need) {
  // Only the first need bytes are checked for mapping, not the whole length, so a handler that
  // goes beyond need has to check again, as GetOption does for linger.
  return length >= need && Memory::CheckedGuestRange(address, need) != nullptr;
}

// Guest addresses and lengths exactly as the caller gave them. A handler may count on no more than
// the minimum sizes in its kCommands row; anything beyond those it checks itself.
struct Request {
  uint32_t in, inLength, out, outLength;
};

using Command = int32_t (*)(const Request&);

int32_t Bind(const Request& r) {
  WiiSocket* slot = Sockets().Get(Memory::Read32(r.in));
  if (slot == nullptr) return kBadSocket;
  const platform::SocketAddress address = ReadWiiSockAddr(r.in + 8);
  if (const int32_t refused = RefusedBind(address); refused != 0) return refused;
  int error = 0;
  return platform::BindSocket(slot->native, address, &error) ? SocketSuccess(0) : SocketFailure(error, false);
}

int32_t Close(const Request& r) { return DeleteWiiSocket(Memory::Read32(r.in)); }

int32_t Connect(const Request& r) {
  WiiSocket* slot = Sockets().Get(Memory::Read32(r.in));
  if (slot == nullptr) return kBadSocket;
  const platform::SocketAddress address = ReadWiiSockAddr(r.in + 8);
  if (const int32_t refused = RefusedDestination(address); refused != 0) return refused;
  int error = 0;
  if (!platform::ConnectSocket(slot->native, address, &error)) return SocketFailure(NormalizeConnectError(error), false);
  // Reached only when the host connect succeeded; a refused or failed connect returns earlier and
  // records nothing here.
  RecordConnection(*slot, address);
  return 0;
}

// Sub-command 4 stores the non-blocking choice and 3 reads it back, both in the slot alone, with
// no call to the host socket. Only bit 4 counts: storing 6 sets the flag and a later read gives 4,
// while storing 3 clears it because 3 & 4 is 0. Receive reads the same flag to decide whether it
// may wait.
int32_t StatusFlags(const Request& r) {
  WiiSocket* slot = Sockets().Get(Memory::Read32(r.in));
  if (slot == nullptr) return kBadSocket;
  const uint32_t subCommand = Memory::Read32(r.in + 4);
  if (subCommand == 4) slot->guestNonBlocking = (Memory::Read32(r.in + 8) & 4) != 0;
  if (subCommand == 3) return slot->guestNonBlocking ? 4 : 0;
  return 0;
}

// The table supplies Query, the peer lookup for command 6 and the local one for 7. When the query
// fails, the output buffer is left untouched.
template <auto Query>
int32_t SocketName(const Request& r) {
  WiiSocket* slot = Sockets().Get(Memory::Read32(r.in));
  if (slot == nullptr) return kBadSocket;
  platform::SocketAddress address;
  int error = 0;
  if (!Query(slot->native, &address, &error)) return SocketFailure(error, false);
  WriteWiiSockAddr(r.out, address);
  return SocketSuccess(0);
}

// The request and its answer share the output buffer: the socket word at 0 and the two option
// words at 4 and 8 are read, then the length goes to 12 and the value to 16.
int32_t GetOption(const Request& r) {
  const auto option = MapSockOpt(Memory::Read32(r.out + 4), Memory::Read32(r.out + 8));
  const bool linger = option == platform::SocketOption::Linger;
  // Linger writes a second word at offset 20, so it needs 24 bytes where the table row has checked
  // only 20.
  if (!option || (linger && !Holds(r.out, r.outLength, 24))) return kInvalidArgument;
  WiiSocket* slot = Sockets().Get(Memory::Read32(r.out));
  if (slot == nullptr) return kBadSocket;
  platform::SocketOptionValue value;
  int error = 0;
  const bool read = platform::GetSocketOption(slot->native, *option, &value, &error);
  // The length and value words are written even when the host read failed; the return value alone
  // tells the caller.
  Memory::Write32(r.out + 12, linger ? 8 : 4);
  Memory::Write32(r.out + 16, static_cast<uint32_t>(value.value));
  if (linger) Memory::Write32(r.out + 20, static_cast<uint32_t>(value.lingerSeconds));
  return read ? SocketSuccess(0) : SocketFailure(error, false);
}

// The value is one big-endian word, for linger two (on, seconds); timeouts in milliseconds.
int32_t SetOption(const Request& r) {
  const auto option = MapSockOpt(Memory::Read32(r.in + 4), Memory::Read32(r.in + 8));
  if (!option) return kInvalidArgument;
  // The subtraction cannot wrap because the table row demands 16 input bytes. The declared length
  // is capped by what is really there: with inLength 20 and a declared 8, valueLength is 4, enough
  // for a plain option but not for linger.
  const uint32_t valueLength = std::min(r.inLength - 16, Memory::Read32(r.in + 12));
  const uint32_t need = option == platform::SocketOption::Linger ? 8 : 4;
  // The row covers just the 16 header bytes, so the value's own 4 or 8 bytes are checked for
  // mapping here, before the reads at 16 and 20.
  if (valueLength < need || !Holds(r.in, r.inLength, 16 + need)) return kInvalidArgument;
  WiiSocket* slot = Sockets().Get(Memory::Read32(r.in));
  if (slot == nullptr) return kBadSocket;
  platform::SocketOptionValue value{static_cast<int32_t>(Memory::Read32(r.in + 16)), 0};
  if (need == 8) value.lingerSeconds = static_cast<int32_t>(Memory::Read32(r.in + 20));
  int error = 0;
  return platform::SetSocketOption(slot->native, *option, value, &error) ? SocketSuccess(0)
                                                                         : SocketFailure(error, false);
}

int32_t Listen(const Request& r) {
  WiiSocket* slot = Sockets().Get(Memory::Read32(r.in));
  if (slot == nullptr) return kBadSocket;
  int error = 0;
  return platform::ListenSocket(slot->native, static_cast<int>(Memory::Read32(r.in + 4)), &error)
             ? SocketSuccess(0)
             : SocketFailure(error, false);
}

// The table row sets no minimum sizes for this command, so the validation has to come first; the
// descriptor count is then derived from the output length. Descriptors are copied out of guest
// memory, probed as copies and written back to the same buffer, whatever the probe's result was.
int32_t Poll(const Request& r) {
  if (!ValidatePollRequest(r.in, r.inLength, r.out, r.outLength)) return kInvalidArgument;
  std::vector<CopiedDescriptor> copies = CopyPollDescriptors(r.out, r.outLength / kPollDescriptorBytes);
  const int32_t result = ProbePollDescriptors(copies);
  WritePollResults(r.out, copies);
  return result;
}

int32_t Shutdown(const Request& r) {
  const uint32_t how = Memory::Read32(r.in + 4);
  // Checked before the socket lookup, so a bad value on an unknown socket answers kInvalidArgument
  // rather than kBadSocket.
  if (how > 2) return kInvalidArgument;
  WiiSocket* slot = Sockets().Get(Memory::Read32(r.in));
  if (slot == nullptr) return kBadSocket;
  platform::SocketOptionValue type;
  int error = 0;
  if (!platform::GetSocketOption(slot->native, platform::SocketOption::Type, &type, &error) ||
      (type.value != 1 && type.value != 2)) {
    return kBadSocket;
  }
  // A socket of type 2 reports success without any host shutdown and without touching deferred
  // connects.
  if (type.value == 2) return 0;
  if (!platform::ShutdownSocket(slot->native, static_cast<int>(how), &error)) return SocketFailure(error, false);
  // Runs only after the host shutdown succeeded, and only for values 1 and 2; with 0, connects
  // still pending for this socket go on.
  if (how != 0) AbortPendingDeferredConnects(Memory::Read32(r.in), kShutDownWhileConnecting);
  return SocketSuccess(0);
}

int32_t OpenSocket(const Request& r) {
  const uint32_t family = Memory::Read32(r.in);
  const uint32_t type = Memory::Read32(r.in + 4);
  const uint32_t protocol = Memory::Read32(r.in + 8);
  const auto hostFamily = MapWiiAf(family);
  const auto kind = MapWiiSocketType(type);
  // All three values are checked before a host socket exists, so a rejected request leaves nothing
  // to close.
  if (!hostFamily || !kind || !IsAllowedProtocol(protocol)) return kInvalidArgument;
  int error = 0;
  const int native = platform::OpenSocket(*hostFamily, *kind, static_cast<int>(protocol), &error);
  if (native < 0) {
    const int32_t result = SocketFailure(error, false);
    NetFail("SO_SOCKET af=%u type=%u proto=%u failed host=%d wii=%d", family, type, protocol, error, result);
    return result;
  }
  // Broadcast is switched on for each datagram socket at creation. The result is ignored, so a
  // failure here does not stop the open.
  if (*kind == platform::SocketKind::Datagram) platform::SetSocketOption(native, platform::SocketOption::Broadcast, {1, 0}, &error);
  // The table index, not the native handle, goes back to the guest, which passes it in later
  // commands. A negative index is the failure answer itself and is logged with host error 0, since
  // the host call had succeeded.
  const int32_t index = Sockets().Add(native, *hostFamily, *kind, static_cast<int32_t>(protocol));
  if (index < 0) NetFail("SO_SOCKET af=%u type=%u proto=%u failed host=%d wii=%d", family, type, protocol, 0, index);
  return index;
}

int32_t HostAddress(const Request&) { return static_cast<int32_t>(ResolveDefaultInterfaceIp()); }

int32_t HostByName(const Request&) {
  NetFail("SO_GETHOSTBYNAME took the direct path (deferred boundary bypassed); name resolution failed");
  return -1;
}

// Reads the one value kept for the whole socket table, not one per socket.
int32_t LastError(const Request&) { return Sockets().lastError; }

template <uint32_t Offset>
int32_t AddressFromText(const Request& r) {
  if (r.in == 0 || !Holds(r.out, r.outLength, Offset + 4)) return 0;
  const auto address = ParseDottedIpv4(ReadGuestCString(r.in, r.inLength != 0 ? r.inLength : kDefaultTextBytes));
  if (!address) return 0;
  Memory::Write32(r.out + Offset, *address);
  return 1;
}

int32_t TextFromAddress(const Request& r) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%u.%u.%u.%u", Memory::Read8(r.in + 8), Memory::Read8(r.in + 9),
                                   Memory::Read8(r.in + 10), Memory::Read8(r.in + 11));
  if (r.outLength == 0) return 0;
  const uint32_t copied = std::min(r.outLength - 1, static_cast<uint32_t>(length));
  uint8_t* host = Memory::CheckedGuestRange(r.out, copied + 1);
  if (host == nullptr) return kInvalidArgument;
  std::copy(text, text + copied, host);
  host[copied] = 0;
  return 0;
}

int32_t Nothing(const Request&) { return 0; }

// A minimum of 0 makes the dispatcher skip both the length and the mapping check for that buffer,
// leaving them to the handler.
struct CommandRow {
  uint32_t command;
  Command run;
  uint32_t inBytes;   // the input bytes read
  uint32_t outBytes;  // the output bytes read or written
};
// A handler changed to touch more guest bytes needs a larger minimum here or a check of its own,
// because these numbers are the only ones the dispatcher enforces.
constexpr CommandRow kCommands[] = {
    {2, &Bind, 16, 0},
    {3, &Close, 4, 0},
    {4, &Connect, 16, 0},
    {5, &StatusFlags, 12, 0},
    {6, &SocketName<&platform::PeerAddress>, 4, 8},
    {7, &SocketName<&platform::LocalAddress>, 4, 8},
    {8, &GetOption, 0, 20},
    {9, &SetOption, 16, 0},
    {10, &Listen, 8, 0},
    {11, &Poll, 0, 0},
    {14, &Shutdown, 8, 0},
    {15, &OpenSocket, 12, 0},
    {16, &HostAddress, 0, 0},
    {17, &HostByName, 0, 0},
    {20, &LastError, 0, 0},
    {21, &AddressFromText<0>, 0, 0},
    {22, &AddressFromText<4>, 0, 0},
    {23, &TextFromAddress, 12, 0},
    {30, &Nothing, 0, 0},
    {31, &Nothing, 0, 0},
};
}  // namespace

std::optional<uint32_t> ParseDottedIpv4(std::string_view text) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    uint32_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
      // Leaving at the fourth digit or above 255 also keeps value from overflowing on a long run
      // of digits. "256" fails at its third digit, "0000" at its fourth.
      if (++digits > 3 || value > 255) return std::nullopt;
    }
    // The part's digits are still in text at this point, so front() is its first digit: "0"
    // passes, "01" and an empty part do not.
    if (digits == 0 || (digits > 1 && text.front() == '0')) return std::nullopt;
    text.remove_prefix(digits);
    address = address << 8 | value;
  }
  // Anything after the fourth part, even a space, makes the whole text invalid.
  if (!text.empty()) return std::nullopt;
  return address;
}

// Finds the command's row, checks both buffers against its minimums, then hands over the unchanged
// addresses and lengths. Because the check comes first, handlers read their fixed fields without
// testing them again. A number with no row, such as 12 or 13, answers kInvalidArgument; those two
// belong to HandleIpTopIoctlv.
int32_t HandleIpTopIoctl(uint32_t command, uint32_t in, uint32_t inLength, uint32_t out, uint32_t outLength) {
  for (const CommandRow& row : kCommands) {
    if (row.command != command) continue;
    if ((row.inBytes != 0 && !Holds(in, inLength, row.inBytes)) ||
        (row.outBytes != 0 && !Holds(out, outLength, row.outBytes))) {
      return kInvalidArgument;
    }
    return row.run({in, inLength, out, outLength});
  }
  return kInvalidArgument;
}
}  // namespace NetworkHle
