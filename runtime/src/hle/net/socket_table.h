// The guest's sockets: 24 slots of host sockets, the slot index being the guest's socket descriptor, each
// stamped with a generation so that work started earlier can tell a reused slot. Guest thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host_socket.h"

namespace NetworkHle {
inline constexpr uint32_t kSocketSlots = 24;

struct WiiSocket {
  int native = -1;  // -1: the slot is free
  platform::SocketFamily family = platform::SocketFamily::Inet4;
  platform::SocketKind kind = platform::SocketKind::Stream;
  int32_t protocol = 0;
  bool guestNonBlocking = false;
  uint16_t remotePort = 0;
  bool connected = false;
  platform::SocketAddress remoteAddress{};
  std::vector<uint8_t> pendingRequest;  // a plain authentication request held back until it is whole
  // The part of a released request that the socket did not take although the game was told it went out; it goes
  // in front of the next write.
  std::vector<uint8_t> unsentRequest{};
  uint64_t generation = 0;
  int32_t lastSendError = 0;
  int32_t lastReceiveError = 0;
};

class SocketTable {
 public:
  SocketTable() = default;
  ~SocketTable();
  SocketTable(const SocketTable&) = delete;
  SocketTable& operator=(const SocketTable&) = delete;

  // Takes the lowest free slot for an open host socket: its index, or -33 (the socket closed) when all are used.
  int32_t Add(int native, platform::SocketFamily family, platform::SocketKind kind, int32_t protocol);
  // The slot in use at index; null (and the last error -8) for an index above 23 or a free slot.
  WiiSocket* Get(uint32_t index);
  // The slot in use at index, or null, leaving the last error alone.
  const WiiSocket* Find(uint32_t index) const;
  // 0, or -8 (also the last error) for an index above 23 or a free slot.
  int32_t Delete(uint32_t index);
  void DeleteAll();
  bool IdentityIsCurrent(uint32_t index, int native, uint64_t generation) const;
  // The next generation: never 0, wrapping from all ones to 1.
  uint64_t TakeGeneration();
  void SetNextGeneration(uint64_t next) { nextGeneration_ = next; }

  int32_t lastError = 0;

 private:
  std::array<WiiSocket, kSocketSlots> slots_{};
  uint64_t nextGeneration_ = 1;
};

// The process-wide table.
SocketTable& Sockets();
}  // namespace NetworkHle
