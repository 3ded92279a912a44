// The peer: the other lobby member, its P2P connection notices, and the one reliable ordered channel to it.
#pragma once

#include <cstdint>

#include "bridge.h"

namespace quenbrisk_eos {

inline constexpr std::uint32_t kMaxPacketBytes = 1170;

// 1 once the other member is the peer (for the guest: the expected host) and its connection is accepted.
int SelectPeer(Bridge& bridge);
// Removes the three P2P notifications that are registered.
void RemovePeerNotifications(Bridge& bridge);

int SendToPeer(Bridge& bridge, const void* data, std::uint32_t length);
int ReceiveFromPeer(Bridge& bridge, void* buffer, std::uint32_t capacity);

}  // namespace quenbrisk_eos
