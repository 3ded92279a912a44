// The guest's socket slots.
#include "hle/net/socket_table.h"

#include "hle/net/socket_errors.h"

namespace NetworkHle {
// Owns the host sockets in a fixed array in which a negative native handle marks a free slot. Add
// takes over the handle it is given, even when it fails; Delete and DeleteAll close handles and
// reset their slots. Add also stamps a generation, which IdentityIsCurrent later compares.
SocketTable::~SocketTable() { DeleteAll(); }

uint64_t SocketTable::TakeGeneration() {
  const uint64_t taken = nextGeneration_;
  // Skips 0 because that is the generation of a slot that holds no socket.
  nextGeneration_ = taken == UINT64_MAX ? 1 : taken + 1;
  return taken;
}

int32_t SocketTable::Add(int native, platform::SocketFamily family, platform::SocketKind kind, int32_t protocol) {
  for (uint32_t index = 0; index < kSocketSlots; ++index) {
    if (slots_[index].native >= 0) continue;
    WiiSocket& slot = slots_[index];
    slot = WiiSocket{};
    slot.native = native;
    slot.family = family;
    slot.kind = kind;
    slot.protocol = protocol;
    slot.generation = TakeGeneration();
    return static_cast<int32_t>(index);
  }
  platform::CloseSocket(native);
  return kSocketTableFull;
}

const WiiSocket* SocketTable::Find(uint32_t index) const {
  return index < kSocketSlots && slots_[index].native >= 0 ? &slots_[index] : nullptr;
}

WiiSocket* SocketTable::Get(uint32_t index) {
  if (Find(index) == nullptr) {
    lastError = kBadSocket;
    return nullptr;
  }
  return &slots_[index];
}

int32_t SocketTable::Delete(uint32_t index) {
  WiiSocket* slot = Get(index);
  if (slot == nullptr) return kBadSocket;
  platform::CloseSocket(slot->native);
  *slot = WiiSocket{};
  return 0;
}

void SocketTable::DeleteAll() {
  for (WiiSocket& slot : slots_) {
    platform::CloseSocket(slot.native);
    slot = WiiSocket{};
  }
}

// The handle alone is not enough, since the host may hand out the same number again after a close;
// the generation tells the two sockets apart.
bool SocketTable::IdentityIsCurrent(uint32_t index, int native, uint64_t generation) const {
  return index < kSocketSlots && native >= 0 && slots_[index].native == native &&
         slots_[index].generation == generation;
}

SocketTable& Sockets() {
  static SocketTable table;
  return table;
}
}  // namespace NetworkHle
