// Preparing deferred name look-ups from the guest's requests, and resolving them on a worker.
#include "hle/net/deferred_dns.h"

#include <atomic>
#include <vector>

#include "hle/ios/ios_guest_io.h"
#include "hle/net/net_log.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace NetworkHle {
namespace {
// The smallest output buffer accepted for a host name request.
constexpr uint32_t kHostEntBytes = 1120;
// The number of bytes searched for the name when the request gives no input length.
constexpr uint32_t kDefaultNameBudget = 256;
constexpr uint32_t kHintBytes = 16;
constexpr int32_t kIpv6Family = 23;
constexpr int32_t kIpv4Family = 2;

// What differs by kind: the word for log lines, the result delivered on failure, and the limit
// passed to the resolver on what it keeps.
struct KindRule {
  const char* word;
  int32_t failure;
  size_t keepAtMost;
};
// The rows must stay in the order of the DeferredDnsKind values, since RuleOf uses the value as
// index: a kind of value 1 gets "getaddrinfo" and -305.
constexpr KindRule kKindRules[] = {{"gethostbyname", -1, 71}, {"getaddrinfo", -305, 256}, {"inet_aton", 0, 1}};

// Null for a value past the table. DnsKindWord turns that into "?", while the other users
// dereference the rule and need a valid kind.
const KindRule* RuleOf(DeferredDnsKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kKindRules) ? &kKindRules[index] : nullptr;
}

Preparation<DeferredDnsWork> Answer(int32_t result) { return {kAnsweredNow, result, std::nullopt}; }

// The failure result is read before the request is moved away, and it goes along as the
// preparation's result.
Preparation<DeferredDnsWork> Prepared(DeferredDnsCompletion request, DeferredDnsWork work = {}) {
  const int32_t fallback = DnsFailureResult(request.kind);
  work.completion.push_back(std::move(request));
  return {kPrepared, fallback, std::move(work)};
}

// Atomic because a worker may load the resolver while another thread swaps it; until a swap it is
// the platform's own.
std::atomic<DnsResolver>& Resolver() {
  static std::atomic<DnsResolver> resolver{&platform::ResolveHost};
  return resolver;
}
}  // namespace

const char* DnsKindWord(DeferredDnsKind kind) {
  const KindRule* rule = RuleOf(kind);
  return rule != nullptr ? rule->word : "?";
}

int32_t DnsFailureResult(DeferredDnsKind kind) { return RuleOf(kind)->failure; }

Preparation<DeferredDnsWork> PrepareDeferredScalarDns(uint32_t command, uint32_t input, uint32_t inputLength,
                                                      uint32_t output, uint32_t outputLength) {
  if (command != kGetHostByNameCommand && command != kInetAtonCommand) return {};
  const bool hostByName = command == kGetHostByNameCommand;
  // The refusal equals the kind's failure result in the table: -1 for gethostbyname, 0 for
  // inet_aton.
  const int32_t refused = hostByName ? -1 : 0;
  const uint32_t budget = inputLength != 0 ? inputLength : kDefaultNameBudget;
  const uint32_t outputNeeded = hostByName ? kHostEntBytes : 4;
  // The whole name budget must lie in guest memory, not just the name: with no input length, all
  // 256 bytes from the input address are required.
  if (input == 0 || output == 0 || outputLength < outputNeeded || !Memory::Contains(output, outputNeeded) ||
      !Memory::Contains(input, budget)) {
    return Answer(refused);
  }
  const std::string text = ReadGuestCString(input, budget);
  if (text.empty()) return Answer(refused);
  // A dotted literal needs no look-up, so inet_aton leaves it undeferred; gethostbyname sends even
  // a literal to the worker.
  if (!hostByName && platform::IsDottedIpv4(text)) return {};
  DeferredDnsCompletion request;
  request.kind = hostByName ? DeferredDnsKind::GetHostByName : DeferredDnsKind::InetAton;
  request.node = text;
  request.output = output;
  // An inet_aton answer is one 4-byte address, so a larger guest buffer is still recorded as 4.
  request.outputLength = hostByName ? outputLength : 4;
  return Prepared(std::move(request));
}

Preparation<DeferredDnsWork> PrepareDeferredGetAddrInfo(uint32_t inputCount, uint32_t ioCount, uint32_t vectorTable) {
  if (vectorTable == 0 || ioCount == 0) return Answer(kBadRequest);
  const auto vectors = ReadIosVectorTable(vectorTable, inputCount, ioCount);
  if (!vectors) return Answer(kBadRequest);
  for (const RuntimeHle::IoVector& vector : *vectors) {
    // Address and length both zero mean an argument left out. A half-empty pair, such as address 0
    // with length 16, is refused.
    const bool empty = vector.address == 0 && vector.length == 0;
    if (!empty && (vector.address == 0 || vector.length == 0 || !Memory::Contains(vector.address, vector.length))) {
      return Answer(kBadRequest);
    }
  }
  // The outputs follow the inputs, so this is the first output; the test for a zero ioCount above
  // makes sure that there is one.
  const RuntimeHle::IoVector& out = (*vectors)[inputCount];
  if (out.address == 0) return Answer(kBadRequest);
  // Trailing inputs the guest did not pass read as left out, so the service and the hints are
  // optional.
  const auto input = [&](uint32_t index) {
    return index < inputCount ? (*vectors)[index] : RuntimeHle::IoVector{0, 0};
  };
  DeferredDnsCompletion request;
  request.kind = DeferredDnsKind::GetAddrInfo;
  request.node = ReadGuestCString(input(0).address, input(0).length);
  request.service = ReadGuestCString(input(1).address, input(1).length);
  DeferredDnsWork work;
  if (const RuntimeHle::IoVector hints = input(2); hints.address != 0) {
    // The hints are four words, read in order below; a shorter buffer is refused before any of
    // them is read.
    if (hints.length < kHintBytes) return Answer(kBadRequest);
    work.hasHints = true;
    work.hints = {static_cast<int32_t>(Memory::Read32(hints.address)),
                  static_cast<int32_t>(Memory::Read32(hints.address + 4)),
                  static_cast<int32_t>(Memory::Read32(hints.address + 8)),
                  static_cast<int32_t>(Memory::Read32(hints.address + 12))};
  }
  // With neither a host nor a service there is nothing to resolve. This comes after the hints, so
  // short hints give the bad-request code even when both names are empty.
  if (request.node.empty() && request.service.empty()) return Answer(DnsFailureResult(request.kind));
  request.output = out.address;
  request.outputLength = out.length;
  return Prepared(std::move(request), std::move(work));
}

// The worker owns its copy of the request and touches no guest memory here: result and addresses
// go into the completion, which is then queued.
void ResolveDeferredDns(DeferredDnsWork work) {
  // Prepared puts one completion into each work item, so the front is the whole request.
  DeferredDnsCompletion& completion = work.completion.front();
  const KindRule& rule = *RuleOf(completion.kind);
  try {
    platform::ResolverHints hints;
    if (work.hasHints) {
      hints = work.hints;
      // An unspecified family is narrowed to IPv4, since only the IPv4 addresses of the answer are
      // used.
      if (hints.family == 0) hints.family = kIpv4Family;
    }
    // Tests the family the guest asked for; an IPv6 request fails without calling the resolver.
    if (work.hasHints && work.hints.family == kIpv6Family) {
      completion.result = rule.failure;
    } else {
      platform::Resolution answer = Resolver().load()(completion.node, completion.service, hints, rule.keepAtMost);
      if (answer.error != 0 || answer.entries == 0) {
        completion.result = rule.failure;
        NetFail("dns %s '%s'%s%s FAILED gai=%d result=%d", rule.word, completion.node.c_str(),
                completion.service.empty() ? "" : " service=", completion.service.c_str(), answer.error,
                rule.failure);
      } else {
        completion.addresses = std::move(answer.ipv4);
        // An answer can have entries and yet no IPv4 address; that counts as a failure too.
        completion.result = completion.addresses.empty() ? rule.failure : 0;
      }
    }
  } catch (const std::exception&) {
    // Drops addresses that may already have been stored, so a failure carries none.
    completion.addresses.clear();
    completion.result = rule.failure;
  }
  // Placed after the try block so that success, failure and a caught exception all queue the
  // completion; without it the guest's request would stay unanswered.
  GetDeferredNetworkStore().QueueCompletions(std::move(work.completion));
}

// Swaps in the replacement and keeps the old resolver in one atomic step. Nested scopes must end
// in reverse order, or an outer resolver is restored too early.
ScopedDnsResolver::ScopedDnsResolver(DnsResolver resolver) : previous_(Resolver().exchange(resolver)) {}
ScopedDnsResolver::~ScopedDnsResolver() { Resolver().store(previous_); }
}  // namespace NetworkHle
