// Deferred name look-ups from the guest's request to the answer in guest memory: the hostent, addrinfo and
// inet_aton layouts, failures, the fallbacks without a wait queue and the bounded worker queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/ios/ios_async_calls.h"
#include "hle/nand/pending_nand_callbacks.h"
#include "hle/net/deferred_dns.h"
#include "hle/net/network_completions.h"
#include "hle/net/network_devices.h"
#include "hle/os/guest_os_fixture.h"

namespace {
using namespace NetworkHle;

// Guest addresses for the name, the output, the ioctlv vectors and the hints. The vector table
// takes 32 bytes, well short of the hints 0x100 further on.
constexpr uint32_t kName = 0x80120000;
constexpr uint32_t kOut = 0x80130000;
constexpr uint32_t kVectors = 0x80128000;
constexpr uint32_t kHints = 0x80128100;

// The answers the fake resolver gives: IPv4 addresses, or only IPv6 ones, or a refusal.
std::vector<uint32_t> g_addresses;
// The resolver reads these settings on a worker thread, so a test must set them before it starts a
// request and leave them alone until the answer is in.
int g_error = 0;
// Added to the answer's total without an entry in its IPv4 list, so that a look-up can succeed and
// still hold nothing usable.
size_t g_ipv6Only = 0;

// Gives the same answer whatever name is asked for. The total counts every address, while the IPv4
// list stops at keep entries.
platform::Resolution Fake(const std::string&, const std::string&, const platform::ResolverHints&, size_t keep) {
  platform::Resolution answer{g_error, g_addresses.size() + g_ipv6Only, {}};
  for (const uint32_t address : g_addresses) {
    if (answer.ipv4.size() == keep) break;
    platform::ResolvedIpv4 kept{0, 1, 6, address, {}};
    // Port and address in network byte order: 0, 80 is port 80, and 0x0A000001 becomes 10, 0, 0,
    // 1.
    kept.socketAddressData = {0, 80, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                              static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    answer.ipv4.push_back(kept);
  }
  return answer;
}

class DeferredDns : public GuestOsTest {
 protected:
  // The configuration and the resolver settings outlive a single test. The old network switch is
  // therefore saved for TearDown, and the settings start from a plain success without addresses.
  void SetUp() override {
    GuestOsTest::SetUp();
    saved_ = RuntimeConfigFile::Get().network_enabled;
    RuntimeConfigFile::Get().network_enabled = true;
    ipTop_ = Network_HLE_OpenDevice("/dev/net/ip/top", 0);
    MakeRunning(kThreadA, 16);
    g_addresses.clear();
    g_error = 0;
    g_ipv6Only = 0;
  }
  void TearDown() override {
    Network_HLE_Close(ipTop_);
    RuntimeConfigFile::Get().network_enabled = saved_;
  }

  static void PutText(uint32_t at, const std::string& text) {
    // The index runs up to the size itself, so the closing NUL is written as well.
    for (size_t i = 0; i <= text.size(); ++i) Memory::Write8(at + static_cast<uint32_t>(i), text.c_str()[i]);
  }
  // Pumps until the deferred request is delivered; its result.
  int32_t Await(const NetworkSyncStart& started) {
    // A request answered at once has no token to wait for.
    if (started.kind != kNetworkSyncDeferred) return started.result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int32_t result = 0;
    // The look-up finishes on a worker, but its result is delivered only by ProcessCompletions on
    // this thread. Without the pumping the token would never have a result, and the deadline turns
    // a lost one into a failure instead of a hang.
    while (!Network_HLE_TakeSyncResult(started.token, &result)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no result";
        return 0;
      }
      Network_HLE_ProcessCompletions(&ctx_);
      std::this_thread::yield();
    }
    return result;
  }
  // Command 17 is gethostbyname and 21 is inet_aton. The length passed on includes the NUL, and a
  // queue of 0 means that the caller cannot wait.
  NetworkSyncStart StartScalar(uint32_t command, const std::string& name, uint32_t outLength, uint32_t queue) {
    PutText(kName, name);
    return Network_HLE_StartIoctlSync(ipTop_, command, kName, static_cast<uint32_t>(name.size() + 1), kOut, outLength,
                                      queue);
  }
  // The default of 1120 bytes is the least that command 17 accepts; 1119 is refused.
  int32_t Scalar(uint32_t command, const std::string& name, uint32_t outLength = 1120) {
    return Await(StartScalar(command, name, outLength, kWaitQueue));
  }
  // Lays out the request as pairs of address and length: three inputs, which are the node, an
  // absent service and the hints, then one output. Without a family the hints pair is 0 and 0.
  NetworkSyncStart StartAddrInfo(const std::string& node, uint32_t outLength, std::optional<uint32_t> family,
                                 uint32_t queue) {
    PutText(kName, node);
    const uint32_t table[] = {kName, static_cast<uint32_t>(node.size() + 1), 0, 0, family ? kHints : 0,
                              family ? 16u : 0u, kOut, outLength};
    for (uint32_t i = 0; i < 8; ++i) Memory::Write32(kVectors + 4 * i, table[i]);
    // All four words of the hints are written each time, so nothing is left over from an earlier
    // request.
    Memory::Write32(kHints, 0);
    Memory::Write32(kHints + 4, family.value_or(0));
    Memory::Write32(kHints + 8, 0);
    Memory::Write32(kHints + 12, 0);
    return Network_HLE_StartIoctlvSync(ipTop_, 24, 3, 1, kVectors, queue);
  }
  int32_t AddrInfo(const std::string& node, uint32_t outLength, std::optional<uint32_t> family = {}) {
    return Await(StartAddrInfo(node, outLength, family, kWaitQueue));
  }
  // Takes an offset into the output. Pointers stored there are full guest addresses, so kOut has
  // to be subtracted before following one.
  static uint32_t Word(uint32_t offset) { return Memory::Read32(kOut + offset); }
  static std::string Text(uint32_t at) {
    std::string text;
    for (uint8_t c; (c = Memory::Read8(at + static_cast<uint32_t>(text.size()))) != 0;) {
      text.push_back(static_cast<char>(c));
    }
    return text;
  }

  std::optional<bool> saved_;
  int32_t ipTop_ = 0;
};

TEST_F(DeferredDns, LocalhostFromTheHostsFileGivesAHostEnt) {
  ASSERT_EQ(Scalar(17, "localhost"), 0);
  // The layout is fixed: pointers to the name at 0, the aliases at 4 and the address table at 12,
  // family and address length at 8 and 10, the name at 16, the addresses from 272 and the table of
  // pointers to them from 832.
  EXPECT_EQ(Word(0), kOut + 16);
  EXPECT_EQ(Text(kOut + 16), "localhost");
  EXPECT_EQ(Memory::Read16(kOut + 8), 2u);
  EXPECT_EQ(Memory::Read16(kOut + 10), 4u);
  EXPECT_EQ(Word(12), kOut + 832);
  EXPECT_EQ(Word(272), 0x7F000001u);
  EXPECT_EQ(Word(832), kOut + 272);
  EXPECT_EQ(Word(Word(4) - kOut), 0u);  // the alias list is the end of the address list
}

TEST_F(DeferredDns, ThreeAddressesFillTheHostEntTables) {
  const ScopedDnsResolver fake(&Fake);
  g_addresses = {0x0A000001, 0x0A000002, 0x0A000003};
  // Marks a word that the answer itself does not use.
  Memory::Write32(kOut + 1000, 0xFFFFFFFF);
  ASSERT_EQ(Scalar(17, "three.test"), 0);
  EXPECT_EQ(Text(kOut + 16), "three.test");
  EXPECT_EQ(Word(272), 0x0A000001u);
  EXPECT_EQ(Word(276), 0x0A000002u);
  EXPECT_EQ(Word(280), 0x0A000003u);
  EXPECT_EQ(Word(832), kOut + 272);
  EXPECT_EQ(Word(836), kOut + 276);
  EXPECT_EQ(Word(840), kOut + 280);
  // Three pointers from 832 on put the closing null at 832 + 4 * 3 = 844.
  EXPECT_EQ(Word(844), 0u);
  EXPECT_EQ(Word(4), kOut + 844);
  EXPECT_EQ(Word(1000), 0u);  // the area is cleared first
}

TEST_F(DeferredDns, ALongNameIsLookedUpWholeAndWrittenCut) {
  const ScopedDnsResolver fake(&Fake);
  g_addresses = {0x0A000001};
  const std::string name(300, 'n');
  PutText(kName, name);
  // An input length of 0 does not make the name empty; it is still read from guest memory.
  ASSERT_EQ(Await(Network_HLE_StartIoctlSync(ipTop_, 17, kName, 0, kOut, 1120, kWaitQueue)), 0);
  // With its NUL the cut name takes 240 bytes, from offset 16 up to 255, and so stays clear of the
  // addresses at 272.
  EXPECT_EQ(Text(kOut + 16), std::string(239, 'n'));
}

TEST_F(DeferredDns, OnlyIpv6AnswersFailQuietlyAndARefusalIsLogged) {
  const ScopedDnsResolver fake(&Fake);
  // The resolver reports success here, but no address is usable: the guest gets -1 as for a
  // refusal, without a log line.
  g_ipv6Only = 2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Scalar(17, "six.test"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  g_ipv6Only = 0;
  // One refusal reaches the guest as -1 from gethostbyname and as -305 from getaddrinfo; the
  // resolver's own code appears only in the log.
  g_error = -2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Scalar(17, "nowhere.test"), -1);
  EXPECT_EQ(AddrInfo("nowhere.test", 2000), -305);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[net] dns gethostbyname 'nowhere.test' FAILED gai=-2 result=-1\n"
            "[net] dns getaddrinfo 'nowhere.test' FAILED gai=-2 result=-305\n");
}

TEST_F(DeferredDns, InetAtonOfANameGivesItsFirstAddressOrLeavesTheOutputAlone) {
  // A dotted address needs no look-up, so it is not deferred and gets no token to wait for.
  EXPECT_EQ(StartScalar(21, "10.1.2.3", 4, kWaitQueue).kind, kNetworkSyncOrdinary);
  const ScopedDnsResolver fake(&Fake);
  g_addresses = {0x0A010203, 0x0A000009};
  // The results of inet_aton run the other way round from the other calls: 1 is success and 0 is
  // failure.
  EXPECT_EQ(Scalar(21, "named.test", 4), 1);
  EXPECT_EQ(Word(0), 0x0A010203u);
  g_addresses.clear();
  g_error = -2;
  // A marker other than zero, so that even a failure that cleared the output would show.
  Memory::Write32(kOut, 0x11223344);
  EXPECT_EQ(Scalar(21, "nowhere.test", 4), 0);
  EXPECT_EQ(Word(0), 0x11223344u);
}

TEST_F(DeferredDns, LocalhostGivesAnAddrInfoEntryAndItsSocketAddress) {
  // The output begins with a table of 35 entries of 32 bytes, 1120 in all, and the socket
  // addresses of 28 bytes each follow it. So 1148 bytes have room for exactly one answer.
  ASSERT_EQ(AddrInfo("localhost", 1148), 0);
  EXPECT_EQ(Word(4), 2u);
  EXPECT_EQ(Word(16), 16u);
  EXPECT_EQ(Word(24), kOut + 1120);
  EXPECT_EQ(Word(28), 0u);
  // The socket address starts with its length and family as single bytes; the port follows at 2
  // and the address at 4.
  EXPECT_EQ(Memory::Read8(kOut + 1120), 16u);
  EXPECT_EQ(Memory::Read8(kOut + 1121), 2u);
  EXPECT_EQ(Word(1124), 0x7F000001u);
}

TEST_F(DeferredDns, AddrInfoEntriesChainInResolverOrderAndStopAtTheTable) {
  const ScopedDnsResolver fake(&Fake);
  g_addresses = {0x0A000001, 0x0A000002, 0x0A000003, 0x0A000004, 0x0A000005};
  ASSERT_EQ(AddrInfo("five.test", 2000), 0);
  // Entry k lies at 32 * k and its socket address at 1120 + 28 * k. For k = 1 these are 32 and
  // 1148, and the link points to kOut + 64.
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(Word(32 * k + 8), 1u);
    EXPECT_EQ(Word(32 * k + 12), 6u);
    EXPECT_EQ(Word(32 * k + 24), kOut + 1120 + 28 * k);
    EXPECT_EQ(Word(32 * k + 28), k < 4 ? kOut + 32 * (k + 1) : 0u);
    EXPECT_EQ(Memory::Read16(kOut + 1120 + 28 * k + 2), 80u);
    EXPECT_EQ(Word(1120 + 28 * k + 4), 0x0A000001u + k);
  }
  // Forty answers are more than the 35 entries. Entry 33 links to 34, which ends the chain, and
  // the place of a 36th socket address, 1120 + 28 * 35 = 2100, stays zero although the output
  // reaches to 4096.
  g_addresses.assign(40, 0x0A000001);
  ASSERT_EQ(AddrInfo("many.test", 4096), 0);
  EXPECT_EQ(Word(32 * 34 + 28), 0u);
  EXPECT_EQ(Word(32 * 33 + 28), kOut + 32 * 34);
  EXPECT_EQ(Word(1120 + 28 * 35), 0u);
}

TEST_F(DeferredDns, AddrInfoHintsOfFamilyZeroResolveIpv4AndFamily23Fails) {
  EXPECT_EQ(AddrInfo("localhost", 1148, 0), 0);
  EXPECT_EQ(Word(1124), 0x7F000001u);
  // The name does resolve, as the line before shows, so it is the family that is refused.
  EXPECT_EQ(AddrInfo("localhost", 1148, 23), -305);
}

TEST_F(DeferredDns, WithoutAWaitQueueEachLookUpAnswersItsFallbackAtOnce) {
  // The name resolves elsewhere in these tests, so only the missing wait queue explains the
  // results. Each is the failure value of its own command, and a token of 0 means that nothing is
  // left to collect.
  const std::vector<std::pair<NetworkSyncStart, int32_t>> starts = {
      {StartScalar(17, "localhost", 1120, 0), -1},
      {StartScalar(21, "localhost", 4, 0), 0},
      {StartAddrInfo("localhost", 1148, std::nullopt, 0), -305},
  };
  for (const auto& [started, result] : starts) {
    EXPECT_EQ(started.kind, kNetworkSyncFinished);
    EXPECT_EQ(started.result, result);
    EXPECT_EQ(started.token, 0u);
  }
}

TEST_F(DeferredDns, MalformedRequestsAreAnsweredAtOnce) {
  EXPECT_EQ(StartScalar(17, "localhost", 1119, kWaitQueue).result, -1);
  EXPECT_EQ(StartScalar(17, "", 1120, kWaitQueue).result, -1);
  EXPECT_EQ(StartScalar(21, "", 4, kWaitQueue).result, 0);
  // A request without vectors and one whose table lies just below 0x80000000 both give -28. A
  // readable table with an empty node gets -305, like a failed look-up.
  EXPECT_EQ(Network_HLE_StartIoctlvSync(ipTop_, 24, 0, 0, kVectors, kWaitQueue).result, -28);
  EXPECT_EQ(Network_HLE_StartIoctlvSync(ipTop_, 24, 1, 1, 0x7FFFFFF0, kWaitQueue).result, -28);
  EXPECT_EQ(StartAddrInfo("", 1148, std::nullopt, kWaitQueue).result, -305);
}

TEST_F(DeferredDns, AnAsynchronousLookUpQueuesItsCallbackOnceWhenItCompletes) {
  const ScopedDnsResolver fake(&Fake);
  g_addresses = {0x0A000001};
  // Callbacks left by earlier tests would be mistaken for this one's, so the queue is emptied
  // first.
  while (PendingNandCallbacks().TakeFront()) {
  }
  // Called only to fill the vector table for the next line; with a queue of 0 it answers at once
  // and starts no look-up.
  StartAddrInfo("async.test", 1148, std::nullopt, 0);
  EXPECT_EQ(IOS_IoctlvAsync_HLE(ipTop_, 24, 3, 1, kVectors, 0x80005000, 0x99), 0);
  // The 0 above says only that the request was accepted. Even if the worker is already done, no
  // callback may be queued before ProcessCompletions runs.
  EXPECT_EQ(PendingNandCallbacks().Size(), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Network_HLE_ProcessCompletions(&ctx_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  const auto queued = PendingNandCallbacks().TakeFront();
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(queued->callback, 0x80005000u);
  EXPECT_EQ(queued->result, 0);
  EXPECT_EQ(queued->argument, 0x99u);
  EXPECT_EQ(Word(1124), 0x0A000001u);
  EXPECT_FALSE(PendingNandCallbacks().TakeFront().has_value());
}

// A resolver that holds every look-up until the test lets it go.
std::mutex g_gateMutex;
// Carries two signals, a worker arriving and the gate opening, so every notification wakes all
// waiters and each checks its own condition. The mutex guards the flag.
std::condition_variable g_gateChanged;
bool g_gateOpen = false;
std::atomic<int> g_held{0};

// Counts itself before it waits, so the test can see how many look-ups are running. The wait
// releases the mutex, which lets several be held at once.
platform::Resolution Held(const std::string& node, const std::string& service, const platform::ResolverHints& hints,
                          size_t keep) {
  std::unique_lock lock(g_gateMutex);
  ++g_held;
  g_gateChanged.notify_all();
  g_gateChanged.wait(lock, [] { return g_gateOpen; });
  return Fake(node, service, hints, keep);
}

TEST_F(DeferredDns, LookUpsWaitOnAFewWorkersAndAFullQueueAnswersAtOnce) {
  const ScopedDnsResolver held(&Held);
  g_error = -2;
  g_gateOpen = false;
  g_held = 0;
  std::vector<NetworkSyncStart> started;
  NetworkSyncStart refused{};
  // The 200 is only an upper bound: the loop ends at the first request that is not deferred. Each
  // request has a wait queue of its own, 16 bytes apart.
  for (uint32_t i = 0; i < 200; ++i) {
    const NetworkSyncStart start = StartScalar(21, "queued.test", 4, kWaitQueue + 16 * i);
    if (start.kind != kNetworkSyncDeferred) {
      refused = start;
      break;
    }
    started.push_back(start);
  }
  EXPECT_EQ(refused.kind, kNetworkSyncFinished);
  EXPECT_EQ(refused.result, 0);
  // The gate is still shut and no look-up has finished, so this counts the held requests together
  // with the queued ones.
  EXPECT_LT(started.size(), 100u);
  testing::internal::CaptureStderr();
  {
    std::unique_lock lock(g_gateMutex);
    EXPECT_TRUE(g_gateChanged.wait_for(lock, std::chrono::seconds(20), [] { return g_held.load() >= 1; }));
    // However many requests wait, no more than four look-ups may be running.
    EXPECT_LE(g_held.load(), 4);
    // Set under the mutex, so a worker cannot find the gate shut and then fall asleep after the
    // notification has gone out.
    g_gateOpen = true;
    g_gateChanged.notify_all();
  }
  // Accepted requests must all still finish, and they have to do so before the scoped resolver
  // goes away. The refusal set above makes each result 0.
  for (const NetworkSyncStart& start : started) EXPECT_EQ(Await(start), 0);
  testing::internal::GetCapturedStderr();
}
}  // namespace
