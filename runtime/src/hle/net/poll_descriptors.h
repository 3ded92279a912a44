// The guest's poll descriptors (12 bytes each: socket slot, requested events, returned events) copied to the
// host, probed without waiting and written back; shared by the immediate and the deferred poll.
#pragma once

#include <cstdint>
#include <vector>

namespace NetworkHle {
inline constexpr uint32_t kPollDescriptorBytes = 12;

struct CopiedDescriptor {
  uint32_t index = 0;
  int native = -1;  // -1: the slot was not in use when copied
  uint64_t generation = 0;
  uint16_t requested = 0;  // host poll bits
  uint16_t returned = 0;
};

// The input holds at least 8 mapped bytes, the output 1 to 24 descriptors (12 to 299 bytes), all mapped.
bool ValidatePollRequest(uint32_t in, uint32_t inLength, uint32_t out, uint32_t outLength);
std::vector<CopiedDescriptor> CopyPollDescriptors(uint32_t out, uint32_t count);
// Sets the returned events of every descriptor (the invalid flag for a slot closed or reused since the copy)
// from one poll with time-out 0: the count of ready descriptors, or the translated host error.
int32_t ProbePollDescriptors(std::vector<CopiedDescriptor>& descriptors);
// The returned events of each descriptor into its guest record; the caller checks the area.
void WritePollResults(uint32_t out, const std::vector<CopiedDescriptor>& descriptors);
}  // namespace NetworkHle
