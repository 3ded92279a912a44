// Deferred connects and polls: the answers without a wait queue, the connect deadline on a fake clock, a close
// during a connect, and the order in which one pump delivers.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/ios/io_vector.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "hle/net/deferred_network_clock.h"
#include "hle/net/deferred_network_store.h"
#include "hle/net/ip_top_ioctl.h"
#include "hle/net/network_completions.h"
#include "hle/net/network_devices.h"
#include "hle/net/socket_table.h"
#include "hle/os/guest_os_fixture.h"
#include "memory/memory.h"
#include "support/loopback_echo.h"

namespace {
using namespace NetworkHle;

// Drives connects and polls that may have to wait, against real loopback sockets but on a clock
// that moves only when a test changes g_now. A start call answers at once, passes the request on
// to the ordinary handler, or defers it under the store until a pump finds it done, out of time or
// without its waiter. A synchronous request needs its thread parked on kQueue between the start
// and the first pump; an asynchronous one ends as a queued callback, told apart by its argument.
// The socket table, the store and the configuration are shared, so the fixture resets or restores
// them around each test.
constexpr uint32_t kQueue = 0x80150000;
constexpr uint32_t kRequest = 0x80151000;
constexpr uint32_t kDescriptors = 0x80152000;
constexpr uint32_t kPollTimeout = 0x80153000;
constexpr uint32_t kLoopback = 0x7F000001;
// The fake clock counts nanoseconds, so a step of 1 is the smallest distance from a deadline.
constexpr int64_t kSecond = 1'000'000'000;

int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

// A loopback listener that takes no more connections: its accept queue is filled and never emptied.
class FullListener {
 public:
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{AF_INET, 0, {htonl(kLoopback)}, {}};
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The smallest backlog, so that two connections that are not accepted are enough to fill the
    // queue.
    listen(listener_, 0);
    socklen_t length = sizeof address;
    // The socket was bound to port 0, which lets the system pick a free port. This reads the
    // choice back into the address, which the fillers then connect to.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
      // Non-blocking, because a connect that finds the queue full would otherwise hold up the
      // constructor.
      filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }
  ~FullListener() {
    for (const int filler : fillers_) close(filler);
    close(listener_);
  }
  uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[2] = {-1, -1};
  uint16_t port_ = 0;
};

class DeferredSockets : public GuestOsTest {
 protected:
  void SetUp() override {
    GuestOsTest::SetUp();
    // The configuration belongs to the whole process; the values kept here are put back in
    // TearDown.
    savedEnabled_ = RuntimeConfigFile::Get().network_enabled;
    savedLocal_ = RuntimeConfigFile::Get().network_allow_local_addresses;
    RuntimeConfigFile::Get().network_enabled = true;
    // The tests connect to loopback, which has to be allowed explicitly.
    RuntimeConfigFile::Get().network_allow_local_addresses = true;
    ipTop_ = Network_HLE_OpenDevice("/dev/net/ip/top", 0);
    Sockets().DeleteAll();
    GetDeferredNetworkStore().Connects().clear();
    GetDeferredNetworkStore().Polls().clear();
    GetDeferredNetworkStore().TakeCompletions();
    while (PendingNandCallbacks().TakeFront()) {
    }
    MakeRunning(kThreadA, 16);
    g_now = 100 * kSecond;
  }
  void TearDown() override {
    GetDeferredNetworkStore().Connects().clear();
    GetDeferredNetworkStore().Polls().clear();
    Sockets().DeleteAll();
    Network_HLE_Close(ipTop_);
    RuntimeConfigFile::Get().network_enabled = savedEnabled_;
    RuntimeConfigFile::Get().network_allow_local_addresses = savedLocal_;
  }

  static int32_t NewStreamSocket() {
    // Address family 2, type 1 (stream) and protocol 0; the call returns the guest's descriptor.
    Words(kRequest, {2, 1, 0});
    return HandleIpTopIoctl(15, kRequest, 12, 0, 0);
  }
  static void Words(uint32_t at, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) Memory::Write32(at + 4 * static_cast<uint32_t>(i), words[i]);
  }
  NetworkSyncStart StartConnect(int32_t socket, uint16_t port, uint32_t waitQueue) {
    // The third word holds 0x0802 in its high half and the port in its low half: port 80 gives
    // 0x08020050. The address follows in the fourth word.
    Words(kRequest, {static_cast<uint32_t>(socket), 0, 0x0802'0000u | port, kLoopback});
    return Network_HLE_StartIoctlSync(ipTop_, 4, kRequest, 16, 0, 0, waitQueue);
  }
  NetworkSyncStart StartAsync(uint32_t command, uint32_t in, uint32_t inLength, uint32_t out, uint32_t outLength,
                              uint32_t argument) {
    // The callback address is the same for all asynchronous requests here, so the argument is what
    // identifies a request in the queue.
    return Network_HLE_StartIoctlAsync(ipTop_, command, in, inLength, out, outLength, 0x80005000, argument);
  }
  // One descriptor asking for reading and writing on the slot, with the time-out.
  static void PollRequest(uint32_t slot, int64_t timeoutMs) {
    // The time-out is a 64-bit number of milliseconds; -1 means no limit and 0 means do not wait.
    Memory::Write64(kPollTimeout, static_cast<uint64_t>(timeoutMs));
    // A descriptor is three words: the slot, the events asked for (0x0001 reading plus 0x0008
    // writing) and the events returned, which start at 0.
    Words(kDescriptors, {slot, 0x0009, 0});
  }
  // What the guest OS does when the thread sleeps on the queue of its request.
  static void Park() {
    // Call this after the start, which writes the token into the queue, and before the pump, which
    // drops a request whose thread is not asleep on its queue.
    GuestOs::SetState(kThreadA, GuestOs::ThreadState::kWaiting);
    Memory::Write32(kThreadA + GuestOs::ThreadField::kQueue, kQueue);
    Memory::Write32(kQueue, kThreadA);
    Memory::Write32(kQueue + 4, kThreadA);
  }
  // A connect to the listener, deferred with the thread parked on kQueue and still waiting after one pump.
  uint64_t ParkedConnect(int32_t socket, const FullListener& listener) {
    const NetworkSyncStart started = StartConnect(socket, listener.Port(), kQueue);
    EXPECT_EQ(started.kind, kNetworkSyncDeferred);
    Park();
    // The pump delivers nothing, as the listener's queue is full and the clock has not moved.
    EXPECT_FALSE(Network_HLE_ProcessCompletions(&ctx_));
    return started.token;
  }
  static std::vector<PendingNandCallback> Callbacks() {
    std::vector<PendingNandCallback> queued;
    while (const auto entry = PendingNandCallbacks().TakeFront()) queued.push_back(*entry);
    return queued;
  }

  int32_t ipTop_ = 0;
  // Holds the fake clock in place as long as the fixture lives, SetUp and TearDown included.
  ScopedDeferredNetworkClock clock_{&FakeNow};

 private:
  std::optional<bool> savedEnabled_;
  std::optional<bool> savedLocal_;
};

TEST_F(DeferredSockets, WithoutAWaitQueueBlockingRequestsAnswerTheirFallbackAndOthersGoToTheOrdinaryHandler) {
  test_support::LoopbackEcho echo(test_support::LoopbackEcho::Kind::Stream);
  const int32_t blocking = NewStreamSocket();
  const int32_t nonBlocking = NewStreamSocket();
  // Command 5 with 4 and 4 sets the non-blocking flag on this socket only; the other one keeps
  // waiting for its connects.
  Words(kRequest, {static_cast<uint32_t>(nonBlocking), 4, 4});
  ASSERT_EQ(HandleIpTopIoctl(5, kRequest, 12, 0, 0), 0);
  struct Case {
    const char* name;
    std::function<NetworkSyncStart()> start;
    uint8_t kind;
    int32_t result;
  };
  // A request that would have to wait but has no queue is finished with -28, and one that would
  // not wait is left to the ordinary handler. Slot 20 was not opened, so its connect is finished
  // with -8 although a queue is given.
  const std::vector<Case> cases = {
      {"connect", [&] { return StartConnect(blocking, echo.Port(), 0); }, kNetworkSyncFinished, -28},
      {"non-blocking connect", [&] { return StartConnect(nonBlocking, echo.Port(), 0); }, kNetworkSyncOrdinary, 0},
      {"free socket connect", [&] { return StartConnect(20, echo.Port(), kQueue); }, kNetworkSyncFinished, -8},
      {"poll", [&] {
         PollRequest(blocking, 1000);
         return Network_HLE_StartIoctlSync(ipTop_, 11, kPollTimeout, 8, kDescriptors, 12, 0);
       }, kNetworkSyncFinished, -28},
      {"poll of 25 descriptors", [&] {
         PollRequest(blocking, 1000);
         // A descriptor takes 12 bytes, so 300 bytes are 25 of them, one more than the 24 sockets
         // there can be. The queue is given, so the -28 comes from the size.
         return Network_HLE_StartIoctlSync(ipTop_, 11, kPollTimeout, 8, kDescriptors, 300, kQueue);
       }, kNetworkSyncFinished, -28},
      {"poll without time-out", [&] {
         PollRequest(blocking, 0);
         // A time-out of 0 has nothing to wait for, so the queue makes no difference and the
         // request is ordinary.
         return Network_HLE_StartIoctlSync(ipTop_, 11, kPollTimeout, 8, kDescriptors, 12, kQueue);
       }, kNetworkSyncOrdinary, 0},
  };
  for (const Case& c : cases) {
    const NetworkSyncStart started = c.start();
    EXPECT_EQ(started.kind, c.kind) << c.name;
    EXPECT_EQ(started.result, c.result) << c.name;
    // Only a deferred request carries a token, so it is 0 in all of these cases.
    EXPECT_EQ(started.token, 0u) << c.name;
  }
  EXPECT_TRUE(GetDeferredNetworkStore().Connects().empty());
  EXPECT_TRUE(GetDeferredNetworkStore().Polls().empty());
}

TEST_F(DeferredSockets, AConnectThatNeverCompletesFailsAtTheFirstPumpAfterTenSeconds) {
  FullListener listener;
  const int32_t socket = NewStreamSocket();
  const uint64_t token = ParkedConnect(socket, listener);
  // The connect started at 100 s and its limit is 110 s. One nanosecond before that it is still
  // pending; the step of 1 below reaches the limit exactly, and that already counts as expired.
  g_now += 10 * kSecond - 1;
  EXPECT_FALSE(Network_HLE_ProcessCompletions(&ctx_));
  EXPECT_TRUE(Network_HLE_IsSyncPending(token));
  g_now += 1;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Network_HLE_ProcessCompletions(&ctx_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[net] SO_CONNECT fd=" + std::to_string(socket) +
                                                        " -> 127.0.0.1:" + std::to_string(listener.Port()) +
                                                        " FAILED wii=-40\n");
  EXPECT_EQ(GuestOs::State(kThreadA), GuestOs::ThreadState::kReady);
  int32_t result = 0;
  EXPECT_TRUE(Network_HLE_TakeSyncResult(token, &result));
  EXPECT_EQ(result, -40);
  // The failure is also kept as the last error, as it would be after a connect that failed at
  // once.
  EXPECT_EQ(Sockets().lastError, -40);
  EXPECT_TRUE(GetDeferredNetworkStore().Connects().empty());
}

TEST_F(DeferredSockets, ClosingTheSocketWhileItConnectsDeliversMinus56) {
  FullListener listener;
  const int32_t socket = NewStreamSocket();
  const uint64_t token = ParkedConnect(socket, listener);
  Words(kRequest, {static_cast<uint32_t>(socket)});
  // Command 3 closes the socket while its connect is still in the store. The clock stands still,
  // so the -56 below comes from the close and not from the time limit.
  ASSERT_EQ(HandleIpTopIoctl(3, kRequest, 4, 0, 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Network_HLE_ProcessCompletions(&ctx_));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FAILED wii=-56"), std::string::npos);
  int32_t result = 0;
  EXPECT_TRUE(Network_HLE_TakeSyncResult(token, &result));
  EXPECT_EQ(result, -56);
}

TEST_F(DeferredSockets, AConnectWhoseWaiterWasWokenElsewhereIsDroppedWithoutDelivery) {
  FullListener listener;
  const uint64_t token = ParkedConnect(NewStreamSocket(), listener);
  GuestOs::SetState(kThreadA, GuestOs::ThreadState::kReady);
  // The connect is now past its ten seconds as well. The waiter has to be checked first, or this
  // would be reported as a -40 failure.
  g_now += 20 * kSecond;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Network_HLE_ProcessCompletions(&ctx_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(GetDeferredNetworkStore().Connects().empty());
  // Dropping the request also ends its pending token, although no result is stored for it.
  EXPECT_FALSE(Network_HLE_IsSyncPending(token));
  int32_t result = 0;
  EXPECT_FALSE(Network_HLE_TakeSyncResult(token, &result));
}

TEST_F(DeferredSockets, APollWithoutALimitWaitsUntilASocketIsReady) {
  test_support::LoopbackEcho echo(test_support::LoopbackEcho::Kind::Stream);
  const int32_t socket = NewStreamSocket();
  Words(kRequest, {static_cast<uint32_t>(socket), 0, 0x0802'0000u | echo.Port(), kLoopback});
  ASSERT_EQ(StartAsync(4, kRequest, 16, 0, 0, 1).kind, kNetworkSyncDeferred);
  // All bits set, which is -1 as a 64-bit number: the poll has no time limit.
  Memory::Write64(kPollTimeout, static_cast<uint64_t>(-1));
  Words(kDescriptors, {static_cast<uint32_t>(socket), 0x0001, 0});  // readable
  ASSERT_EQ(StartAsync(11, kPollTimeout, 8, kDescriptors, 12, 2).kind, kNetworkSyncDeferred);
  // The host completes the connect in real time while the fake clock stands still, so this loop
  // needs its own bound: 5000 pumps of about 1 ms each.
  for (int pumps = 0; pumps < 5000 && GetDeferredNetworkStore().Connects().size() == 1; ++pumps) {
    Network_HLE_ProcessCompletions(&ctx_);
    usleep(1000);
  }
  // Takes the connect's callback out of the queue, so that the list read at the end holds only the
  // poll's.
  ASSERT_EQ(Callbacks().size(), 1u);
  // Even 1000 s later the poll waits on: the echo has received nothing, so there is nothing to
  // read.
  g_now += 1000 * kSecond;
  EXPECT_FALSE(Network_HLE_ProcessCompletions(&ctx_));
  EXPECT_EQ(GetDeferredNetworkStore().Polls().size(), 1u);
  Memory::Write8(kRequest + 0x40, 'x');
  Words(kRequest + 0x60, {static_cast<uint32_t>(socket), 0, 0, 0, 0});
  const RuntimeHle::IoVector send[] = {{kRequest + 0x40, 1}, {kRequest + 0x60, 20}};
  // Sends one byte; the echo returns it, and that makes the socket readable and ends the poll.
  ASSERT_EQ(HandleIpTopIoctlv(13, send, {}), 1);
  for (int pumps = 0; pumps < 5000 && !GetDeferredNetworkStore().Polls().empty(); ++pumps) {
    Network_HLE_ProcessCompletions(&ctx_);
    usleep(1000);
  }
  const std::vector<PendingNandCallback> queued = Callbacks();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].argument, 2u);
  EXPECT_EQ(queued[0].result, 1);
  EXPECT_EQ(Memory::Read32(kDescriptors + 8) & 0x0001, 0x0001u);
}

TEST_F(DeferredSockets, OnePumpDeliversLookUpsThenPollsThenConnectsAndTheConnectionIsRecorded) {
  test_support::LoopbackEcho echo(test_support::LoopbackEcho::Kind::Stream);
  const int32_t socket = NewStreamSocket();
  Words(kRequest, {static_cast<uint32_t>(socket), 0, 0x0802'0000u | echo.Port(), kLoopback});
  ASSERT_EQ(StartAsync(4, kRequest, 16, 0, 0, 3).kind, kNetworkSyncDeferred);
  platform::PollEntry connected{Sockets().Find(static_cast<uint32_t>(socket))->native, platform::kPollWriteNormal, 0};
  int error = 0;
  // Waits on the host socket without pumping, so that the connect is complete but not yet
  // delivered when the one pump below runs.
  ASSERT_EQ(platform::PollSockets({&connected, 1}, 5000, &error), 1);
  // Slot 23 was not opened. A poll of an invalid descriptor has its answer at once, even without a
  // time limit.
  PollRequest(23, -1);
  ASSERT_EQ(StartAsync(11, kPollTimeout, 8, kDescriptors, 12, 2).kind, kNetworkSyncDeferred);
  DeferredDnsCompletion lookUp;
  lookUp.route = {kRouteAsync, 0, 0, 0, 0x80005000, 1};
  lookUp.result = -1;
  // The requests were made in the order 3, 2, 1 and are delivered as 1, 2, 3, so the order follows
  // their kind and not their arrival.
  GetDeferredNetworkStore().QueueCompletions({lookUp});

  EXPECT_TRUE(Network_HLE_ProcessCompletions(&ctx_));
  const std::vector<PendingNandCallback> queued = Callbacks();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].argument, 1u);
  EXPECT_EQ(queued[0].result, -1);
  EXPECT_EQ(queued[1].argument, 2u);
  EXPECT_EQ(queued[1].result, 1);
  EXPECT_EQ(Memory::Read32(kDescriptors + 8), 0x0080u);  // the free slot's invalid-descriptor flag
  EXPECT_EQ(queued[2].argument, 3u);
  EXPECT_EQ(queued[2].result, 0);
  const WiiSocket* slot = Sockets().Find(static_cast<uint32_t>(socket));
  // The pump that delivers a connect also marks the socket as connected and records the peer's
  // port.
  EXPECT_TRUE(slot->connected);
  EXPECT_EQ(slot->remotePort, echo.Port());
  EXPECT_FALSE(Network_HLE_ProcessCompletions(&ctx_));
}
}  // namespace
