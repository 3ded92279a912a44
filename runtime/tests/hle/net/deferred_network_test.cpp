// Deferred network requests: tokens, synchronous routes, waiter validity and the completion pump's delivery.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "hle/nand/pending_nand_callbacks.h"
#include "hle/net/deferred_network_store.h"
#include "hle/net/network_completions.h"
#include "hle/net/network_devices.h"
#include "hle/os/guest_os_fixture.h"

namespace {
using namespace NetworkHle;

// Follows a deferred network result from its token to its delivery. A token is drawn from the
// store and bound to a route through a guest wait queue, a completion for that route is queued,
// and the pump then wakes the sleeping thread, queues a guest callback or drops the completion.
// Tests with a waiter call Park first, then Complete, then the pump. The store and the callback
// queue are shared by the whole process, so SetUp drains both, or leftovers of one test would be
// delivered in the next.
class DeferredNetwork : public GuestOsTest {
 protected:
  void SetUp() override {
    GuestOsTest::SetUp();
    GetDeferredNetworkStore().TakeCompletions();
    while (PendingNandCallbacks().TakeFront()) {
    }
  }

  // kThreadA asleep alone on kWaitQueue under a freshly bound token.
  DeferredNetworkRoute Park() {
    MakeRunning(kThreadA, 16);
    // The route names the thread that is current at this call, so it is bound while kThreadA still
    // runs and before it is put to sleep.
    const std::optional<DeferredNetworkRoute> route = SyncRoute(kWaitQueue);
    EXPECT_TRUE(route.has_value());
    GuestOs::SetState(kThreadA, GuestOs::ThreadState::kWaiting);
    Memory::Write32(kThreadA + GuestOs::ThreadField::kQueue, kWaitQueue);
    // The two words at the start of the queue name its first and last sleeper; the same thread in
    // both means that it waits alone.
    Memory::Write32(kWaitQueue, kThreadA);
    Memory::Write32(kWaitQueue + 4, kThreadA);
    return *route;
  }
  static void Complete(const DeferredNetworkRoute& route, int32_t result) {
    DeferredDnsCompletion completion;
    completion.route = route;
    completion.node = "localhost";
    completion.result = result;
    GetDeferredNetworkStore().QueueCompletions({completion});
  }
  static std::vector<PendingNandCallback> Callbacks() {
    std::vector<PendingNandCallback> queued;
    while (const auto entry = PendingNandCallbacks().TakeFront()) queued.push_back(*entry);
    // Taking the entries also empties the queue, so a second call returns only what was queued
    // since.
    return queued;
  }
};

TEST_F(DeferredNetwork, TokensFollowOneAnotherAndSkipZeroWhenTheCounterWraps) {
  DeferredNetworkStore& store = GetDeferredNetworkStore();
  const uint64_t first = store.DrawToken();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(store.DrawToken(), first + 1);
  // Starts the counter one step before the wrap: the next draw gives 2^64 - 1, the one after would
  // give 0 and gives 1 instead, so that 0 can stand for no token.
  store.SetNextToken(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(store.DrawToken(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(store.DrawToken(), 1u);
}

TEST_F(DeferredNetwork, ASyncRouteNamesTheCurrentThreadAndWritesItsTokenIntoTheQueue) {
  EXPECT_FALSE(SyncRoute(0).has_value());
  // With no current thread the route falls back to kDefaultThread.
  GuestOs::SetCurrentThread(0);
  const std::optional<DeferredNetworkRoute> route = SyncRoute(kWaitQueue);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->kind, kRouteSync);
  EXPECT_EQ(route->thread, GuestOs::kDefaultThread);
  EXPECT_EQ(route->waitQueue, kWaitQueue);
  EXPECT_NE(route->token, 0u);
  // The 64-bit token lies in the queue as two words, high half at +8 and low half at +12; token 5
  // is stored as 0 and 5.
  EXPECT_EQ(Memory::Read32(kWaitQueue + 8), static_cast<uint32_t>(route->token >> 32));
  EXPECT_EQ(Memory::Read32(kWaitQueue + 12), static_cast<uint32_t>(route->token));
}

TEST_F(DeferredNetwork, AQueueOutsideGuestMemoryBindsNoRouteButUsesAToken) {
  const uint64_t before = GetDeferredNetworkStore().DrawToken();
  EXPECT_FALSE(SyncRoute(0x7FFFFFF8).has_value());
  // If the first draw was n, the refused route used up n + 1, so this draw gives n + 2. A gap in
  // the tokens is therefore normal.
  EXPECT_EQ(GetDeferredNetworkStore().DrawToken(), before + 2);
}

TEST_F(DeferredNetwork, AWaiterIsValidOnlyWhileItSleepsAloneOnItsQueueForItsToken) {
  // Each entry breaks one condition of a valid waiter and leaves the others as Park set them, so a
  // failure names the check that is missing.
  const std::vector<std::pair<const char*, std::function<void(DeferredNetworkRoute&)>>> changes = {
      {"woken", [](DeferredNetworkRoute&) { GuestOs::SetState(kThreadA, GuestOs::ThreadState::kReady); }},
      {"on another queue",
       [](DeferredNetworkRoute&) { Memory::Write32(kThreadA + GuestOs::ThreadField::kQueue, kWaitQueue + 64); }},
      {"another thread joined", [](DeferredNetworkRoute&) { Memory::Write32(kWaitQueue + 4, kThreadB); }},
      {"another token", [](DeferredNetworkRoute& route) { ++route.token; }},
      {"linked", [](DeferredNetworkRoute&) { Memory::Write32(kThreadA + GuestOs::ThreadField::kNext, kThreadB); }},
      {"no queue", [](DeferredNetworkRoute& route) { route.waitQueue = 0; }},
      {"unmapped thread", [](DeferredNetworkRoute& route) { route.thread = 0x7FFFF000; }},
  };
  // The unchanged route has to pass first, or the refusals below would prove nothing.
  EXPECT_TRUE(DeferredNetworkWaiterIsValid(Park()));
  for (const auto& [name, change] : changes) {
    // Parking again restores the state and the queue words that the previous change spoiled, and
    // binds a new token.
    DeferredNetworkRoute route = Park();
    change(route);
    EXPECT_FALSE(DeferredNetworkWaiterIsValid(route)) << name;
    // Park itself writes no next link, so the one set by the "linked" change is cleared here.
    Memory::Write32(kThreadA + GuestOs::ThreadField::kNext, 0);
  }
}

TEST_F(DeferredNetwork, WithNothingPendingThePumpDeliversNothing) {
  EXPECT_FALSE(Network_HLE_ProcessCompletions(&ctx_));
  // A null context is accepted as long as there is nothing to deliver.
  EXPECT_FALSE(Network_HLE_ProcessCompletions(nullptr));
  EXPECT_TRUE(Callbacks().empty());
}

TEST_F(DeferredNetwork, ASyncResultIsStoredWakesItsThreadAndIsTakenOnce) {
  const DeferredNetworkRoute route = Park();
  GetDeferredNetworkStore().MarkPending(route.token);
  Complete(route, -305);
  // Queuing the completion does not end the wait; the token stays pending until the pump has run.
  EXPECT_TRUE(Network_HLE_IsSyncPending(route.token));
  EXPECT_TRUE(Network_HLE_ProcessCompletions(&ctx_));
  EXPECT_FALSE(Network_HLE_IsSyncPending(route.token));
  EXPECT_EQ(GuestOs::State(kThreadA), GuestOs::ThreadState::kReady);
  EXPECT_EQ(Memory::Read32(kWaitQueue), 0u);
  int32_t result = 0;
  EXPECT_TRUE(Network_HLE_TakeSyncResult(route.token, &result));
  EXPECT_EQ(result, -305);
  // The first take removed the result, so the same token finds nothing now.
  EXPECT_FALSE(Network_HLE_TakeSyncResult(route.token, &result));
}

TEST_F(DeferredNetwork, ACompletionWhoseWaiterWasWokenElsewhereIsDiscarded) {
  const DeferredNetworkRoute route = Park();
  // Only the state changes; the queue words still name the thread, and that is not enough to keep
  // the waiter valid.
  GuestOs::SetState(kThreadA, GuestOs::ThreadState::kReady);
  Complete(route, -305);
  EXPECT_FALSE(Network_HLE_ProcessCompletions(&ctx_));
  int32_t result = 0;
  EXPECT_FALSE(Network_HLE_TakeSyncResult(route.token, &result));
}

TEST_F(DeferredNetwork, AsyncCompletionsQueueOneCallbackEachInArrivalOrder) {
  // The last two fields of the route come back as the callback's address and its argument.
  Complete({kRouteAsync, 0, 0, 0, 0x80005000, 7}, -1);
  Complete({kRouteAsync, 0, 0, 0, 0x80005100, 8}, -2);
  EXPECT_TRUE(Network_HLE_ProcessCompletions(&ctx_));
  const std::vector<PendingNandCallback> queued = Callbacks();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].callback, 0x80005000u);
  EXPECT_EQ(queued[0].result, -1);
  EXPECT_EQ(queued[0].argument, 7u);
  EXPECT_EQ(queued[1].callback, 0x80005100u);
  EXPECT_EQ(queued[1].result, -2);
  EXPECT_FALSE(Network_HLE_ProcessCompletions(&ctx_));
}

TEST_F(DeferredNetwork, AnAnswerForAnOutputAreaOutsideGuestMemoryIsDeliveredAsMinus28) {
  DeferredDnsCompletion completion;
  completion.route = {kRouteAsync, 0, 0, 0, 0x80005000, 1};
  completion.kind = DeferredDnsKind::GetHostByName;
  // The look-up itself succeeded with one address; it is the unmapped output area that turns the
  // answer into -28.
  completion.output = 0x7FFFF000;
  completion.outputLength = 1120;
  completion.addresses.push_back({0, 1, 6, 0x7F000001, {}});
  GetDeferredNetworkStore().QueueCompletions({completion});
  EXPECT_TRUE(Network_HLE_ProcessCompletions(&ctx_));
  const std::vector<PendingNandCallback> queued = Callbacks();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].result, -28);
}

TEST_F(DeferredNetwork, ACallFromASecondHostThreadIsReportedAndStillRuns) {
  // Runs before the capture starts, so the text compared below holds only what the later calls
  // print.
  NoteDeferredNetworkSchedulerThread("completion pump");
  testing::internal::CaptureStderr();
  // The join makes sure that the message is written before the capture is read.
  std::thread([] { NoteDeferredNetworkSchedulerThread("result retrieval"); }).join();
  NoteDeferredNetworkSchedulerThread("completion pump");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[net] deferred network result retrieval ran off the emulation thread\n");
}

TEST_F(DeferredNetwork, ADuplicateTokenIsReportedAndTheNewerResultWins) {
  DeferredNetworkStore& store = GetDeferredNetworkStore();
  const uint64_t token = store.DrawToken();
  testing::internal::CaptureStderr();
  store.StoreResult(token, 1);
  // The second store under the same token replaces the first, so the take below returns 2 and not
  // 1.
  store.StoreResult(token, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[net] duplicate deferred network token " + std::to_string(token) + "\n");
  int32_t result = 0;
  EXPECT_TRUE(store.TakeResult(token, &result));
  EXPECT_EQ(result, 2);
}
}  // namespace
