// Deferred polls: prepared from the guest's request, probed by the pump, written back when done.
#include "hle/net/deferred_poll.h"

#include <limits>

#include "hle/net/deferred_network_clock.h"
#include "hle/net/deferred_network_store.h"
#include "hle/net/socket_errors.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace NetworkHle {
namespace {
// Carries a guest poll that has to wait from request to answer without blocking. Preparation
// validates the request, copies the descriptors and fixes an absolute deadline; installation moves
// the work into the store's list. Each probe then polls the host copy, and the guest's descriptors
// are written only at the end, by WriteBackDeferredPoll.
constexpr int64_t kNsPerMs = 1'000'000;
}  // namespace

Preparation<DeferredPollWork> PrepareDeferredPoll(uint32_t command, uint32_t input, uint32_t inputLength,
                                                  uint32_t output, uint32_t outputLength) {
  if (command != kPollCommand) return {};
  if (!ValidatePollRequest(input, inputLength, output, outputLength)) {
    return {kAnsweredNow, kInvalidArgument, std::nullopt};
  }
  const auto timeoutMs = static_cast<int64_t>(Memory::Read64(input));
  // A zero time-out has nothing to wait for, so the request is left to the ordinary path.
  if (timeoutMs == 0) return {};
  const int64_t now = DeferredNetworkNow();
  DeferredPollWork work{.route = {},
                        .noDeadline = timeoutMs < 0,
                        .deadline = std::numeric_limits<int64_t>::max(),
                        .output = output,
                        .outputLength = outputLength,
                        .descriptors = CopyPollDescriptors(output, outputLength / kPollDescriptorBytes)};
  // The division keeps the product and sum below from overflowing; a time-out too long for that
  // keeps the maximum deadline. At now 5,000,000,000, a time-out of 250 ms gives 5,250,000,000.
  if (timeoutMs > 0 && timeoutMs < (std::numeric_limits<int64_t>::max() - now) / kNsPerMs) {
    work.deadline = now + timeoutMs * kNsPerMs;
  }
  return {kPrepared, kInvalidArgument, std::move(work)};
}

bool InstallDeferredPoll(DeferredPollWork& work, const DeferredNetworkRoute& route) {
  work.route = route;
  GetDeferredNetworkStore().Polls().push_back(std::move(work));
  return true;
}

std::optional<int32_t> ProbeDeferredPoll(DeferredPollWork& work, int64_t now) {
  const int32_t result = ProbePollDescriptors(work.descriptors);
  // Ready descriptors or an error end the wait at once; at the deadline the result is 0, none
  // ready.
  if (result == 0 && (work.noDeadline || now < work.deadline)) return std::nullopt;
  return result;
}

int32_t WriteBackDeferredPoll(const DeferredPollWork& work, int32_t result) {
  // Widened to 64 bits so that the product cannot wrap before it is compared with the area's
  // length.
  const auto bytes = static_cast<uint64_t>(kPollDescriptorBytes) * work.descriptors.size();
  if (work.descriptors.empty() || work.output == 0 || bytes > work.outputLength ||
      !Memory::Contains(work.output, bytes)) {
    return kInvalidArgument;
  }
  WritePollResults(work.output, work.descriptors);
  return result;
}
}  // namespace NetworkHle
