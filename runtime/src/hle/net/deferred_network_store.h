// Where the results of deferred network requests go: routes, tokens, the process-wide store of pending work
// and results, and the test of whether a parked waiter still waits for its result.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace NetworkHle {
inline constexpr uint32_t kRouteSync = 0;
inline constexpr uint32_t kRouteAsync = 1;

struct DeferredNetworkRoute {
  uint32_t kind = kRouteSync;
  uint64_t token = 0;
  uint32_t waitQueue = 0;
  uint32_t thread = 0;
  uint32_t callback = 0;
  uint32_t callbackArgument = 0;
};

enum class DeferredDnsKind : uint8_t { GetHostByName, GetAddrInfo, InetAton };

// A finished name look-up as its worker hands it to the pump.
struct DeferredDnsCompletion {
  DeferredNetworkRoute route;
  DeferredDnsKind kind = DeferredDnsKind::GetAddrInfo;
  std::string hostName;
  int32_t result = 0;
};

class DeferredNetworkStore {
 public:
  // The next token; never 0.
  uint64_t DrawToken();
  void QueueCompletion(DeferredDnsCompletion completion);
  // The whole completion queue, oldest first, leaving it empty.
  std::deque<DeferredDnsCompletion> TakeCompletions();
  // Whether a completion for the synchronous token is queued and not yet taken by the pump.
  bool IsQueued(uint64_t token);
  // Stores the result under the token; a token already present is reported and overwritten.
  void StoreResult(uint64_t token, int32_t result);
  // Moves the stored result out; false when none is stored.
  bool TakeResult(uint64_t token, int32_t* result);
  // Records the first calling host thread; a later call from another prints what ran off it.
  void NoteSchedulerThread(const char* what);
  // Sets the token counter (the wrap of the counter is tested through it).
  void SetNextToken(uint64_t next) { nextToken_.store(next); }

 private:
  std::mutex completionMutex_;
  std::deque<DeferredDnsCompletion> completions_;
  std::mutex resultMutex_;
  std::unordered_map<uint64_t, int32_t> results_;
  std::mutex schedulerMutex_;
  std::optional<std::thread::id> schedulerThread_;
  std::atomic<uint64_t> nextToken_{1};
};

// The one store; never destroyed, so that look-up workers can always reach it.
DeferredNetworkStore& GetDeferredNetworkStore();
void NoteDeferredNetworkSchedulerThread(const char* what);

// A synchronous route for the current guest thread parked on waitQueue, its token written into the queue;
// nothing when the queue is 0 or the thread or the queue is not guest memory (a token is drawn all the same).
std::optional<DeferredNetworkRoute> SyncRoute(uint32_t waitQueue);
// Whether a synchronous route's thread still waits alone on its queue for this token.
bool DeferredNetworkWaiterIsValid(const DeferredNetworkRoute& route);
}  // namespace NetworkHle
