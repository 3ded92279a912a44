// Where the results of deferred network requests go: routes, tokens, the process-wide store of pending work
// and results, and the test of whether a parked waiter still waits for its result.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hle/net/deferred_network_route.h"
#include "hle/net/deferred_socket_work.h"
#include "platform/host_resolver.h"

namespace NetworkHle {
enum class DeferredDnsKind : uint8_t { GetHostByName, GetAddrInfo, InetAton };

// A name look-up: the request, and once its worker is done the result (0 success) and the kept answers.
struct DeferredDnsCompletion {
  DeferredNetworkRoute route;
  DeferredDnsKind kind = DeferredDnsKind::GetAddrInfo;
  std::string node;
  std::string service;
  uint32_t output = 0;
  uint32_t outputLength = 0;
  int32_t result = 0;
  std::vector<platform::ResolvedIpv4> addresses;
};
using DnsCompletionQueue = std::list<DeferredDnsCompletion>;

class DeferredNetworkStore {
 public:
  // The next token; never 0.
  uint64_t DrawToken();
  // Moves the completions to the back of the queue; allocates nothing, so it cannot fail.
  void QueueCompletions(DnsCompletionQueue completions);
  // The whole completion queue, oldest first, leaving it empty.
  DnsCompletionQueue TakeCompletions();
  // A synchronous request under the token is at work until the pump takes its completion.
  void MarkPending(uint64_t token);
  bool IsPending(uint64_t token);
  // The request under the token was delivered or dropped without its completion passing through the queue.
  void ClearPending(uint64_t token);
  // Stores the result under the token; a token already present is reported and overwritten.
  void StoreResult(uint64_t token, int32_t result);
  // Moves the stored result out; false when none is stored.
  bool TakeResult(uint64_t token, int32_t* result);
  // Records the first calling host thread; a later call from another prints what ran off it.
  void NoteSchedulerThread(const char* what);
  // Sets the token counter (the wrap of the counter is tested through it).
  void SetNextToken(uint64_t next) { nextToken_.store(next); }
  // Pending connects and polls in install order; the guest thread alone touches them.
  std::list<DeferredConnectWork>& Connects() { return connects_; }
  std::list<DeferredPollWork>& Polls() { return polls_; }

 private:
  std::list<DeferredConnectWork> connects_;
  std::list<DeferredPollWork> polls_;
  std::mutex completionMutex_;
  DnsCompletionQueue completions_;
  std::unordered_set<uint64_t> pending_;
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
