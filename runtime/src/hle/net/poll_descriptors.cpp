// Copying, probing and writing back the guest's poll descriptors.
#include "hle/net/poll_descriptors.h"

#include "hle/net/socket_calls.h"
#include "hle/net/socket_mappings.h"
#include "hle/net/socket_table.h"
#include "memory/guest_buffer.h"
#include "memory/memory.h"

namespace NetworkHle {
namespace {
// Guest poll records are copied once, together with the identity of the socket each slot held
// then, and can be probed repeatedly before the events are written back. That identity lets a
// probe notice that a slot has changed hands in the meantime. The limit of 299 bytes admits 24
// whole descriptors, since 25 would need 300.
constexpr uint32_t kMaxPollOutBytes = 299;
}  // namespace

bool ValidatePollRequest(uint32_t in, uint32_t inLength, uint32_t out, uint32_t outLength) {
  if (inLength < 8 || in == 0 || out == 0 || outLength < kPollDescriptorBytes || outLength > kMaxPollOutBytes) {
    return false;
  }
  // Only whole descriptors are checked: an output of 40 bytes counts as three, or 36 bytes.
  return Memory::CheckedGuestRange(in, 8) != nullptr &&
         Memory::CheckedGuestRange(out, outLength / kPollDescriptorBytes * kPollDescriptorBytes) != nullptr;
}

std::vector<CopiedDescriptor> CopyPollDescriptors(uint32_t out, uint32_t count) {
  std::vector<CopiedDescriptor> copies;
  copies.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = out + kPollDescriptorBytes * i;
    const uint32_t index = Memory::Read32(at);
    const WiiSocket* slot = Sockets().Find(index);
    copies.push_back({index, slot != nullptr ? slot->native : -1, slot != nullptr ? slot->generation : 0,
                      GuestPollRequest(Memory::Read32(at + 4)), 0});
  }
  return copies;
}

int32_t ProbePollDescriptors(std::vector<CopiedDescriptor>& descriptors) {
  int32_t ready = 0;
  std::vector<platform::PollEntry> entries;
  std::vector<size_t> positions;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    CopiedDescriptor& copy = descriptors[i];
    copy.returned = 0;
    // A stale descriptor counts as ready and is kept away from the host poll.
    if (!Sockets().IdentityIsCurrent(copy.index, copy.native, copy.generation)) {
      copy.returned = platform::kPollInvalid;
      ++ready;
      continue;
    }
    entries.push_back({copy.native, copy.requested, 0});
    // Stale descriptors leave gaps, so this maps results back: if the first of three is stale,
    // entries 0 and 1 belong to descriptors 1 and 2.
    positions.push_back(i);
  }
  if (entries.empty()) return ready;
  int error = 0;
  const int polled = platform::PollSockets(entries, 0, &error);
  // A failed host poll is reported only when no stale descriptor was counted; otherwise that count
  // is the answer.
  if (polled < 0) return ready == 0 ? SocketFailure(error, false) : ready;
  for (size_t k = 0; k < entries.size(); ++k) descriptors[positions[k]].returned = entries[k].returned;
  return ready + polled;
}

void WritePollResults(uint32_t out, const std::vector<CopiedDescriptor>& descriptors) {
  for (size_t i = 0; i < descriptors.size(); ++i) {
    Memory::Write32(out + kPollDescriptorBytes * static_cast<uint32_t>(i) + 8, GuestPollResult(descriptors[i].returned));
  }
}
}  // namespace NetworkHle
