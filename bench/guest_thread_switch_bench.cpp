// Guest thread switches against a bare host fiber switch round trip measured in the same run: the real yield path
// (OSYieldThread into SelectThread, run queues, context save, switch callback, sleep-timer pump, fiber switch and
// back), and, as its lower bound, SwitchToThread called directly.
#include <benchmark/benchmark.h>

#include <chrono>

#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_records.h"
#include "hle/os/scheduler.h"
#include "hle/os/thread_queues.h"
#include "memory/memory_regions.h"
#include "platform/host_context.h"

namespace {
using Fiber::GuestFiberManager;

constexpr uint32_t kPartnerEntry = 0x80100100;
constexpr uint32_t kYieldingPartnerEntry = 0x80100140;
constexpr uint32_t kBootThread = 0x80200000;
constexpr uint32_t kPartnerThread = 0x80201000;
constexpr uint32_t kStackTop = 0x80400000;
constexpr int32_t kPriority = 16;
constexpr int kBareRoundTrips = 1'000'000;

// Makes `thread` the one the guest names current, as the scheduler does before it switches.
void NameCurrent(uint32_t thread) {
  GuestOs::SetCurrentThread(thread);
  GuestOs::SetWord(GuestOs::kCurrentContext, thread);
}

// The partner thread hands the processor straight back, for ever.
void PartnerThread(CpuContext* ctx) {
  for (;;) {
    NameCurrent(kBootThread);
    GuestFiberManager::SwitchToThread(kBootThread, ctx);
  }
}

// The guest's OSYieldThread: SelectThread with the yield flag, interrupts disabled around it.
void YieldThread(CpuContext* ctx) {
  const uint32_t level = OS__DisableInterrupts_8004af10();
  ctx->r[3] = 1;
  SelectThread_8004e030(ctx);
  OS__RestoreInterrupts_8004af50(level);
}

void YieldingPartnerThread(CpuContext* ctx) {
  for (;;) YieldThread(ctx);
}

// The guest's context save stands in as a routine that saves nothing and reports the first return: what is
// measured is the runtime's part of the switch.
void SaveContextFirstReturn(CpuContext* ctx) { ctx->r[3] = 0; }

__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration + 1))) struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kPartnerEntry, "bench_partner_thread", 0, 0, 0, nullptr, &PartnerThread, 0, 0});
    TranslatedFunctionRegistry::Register(
        {kYieldingPartnerEntry, "bench_yielding_partner_thread", 0, 0, 0, nullptr, &YieldingPartnerThread, 0, 0});
    TranslatedFunctionRegistry::Register(
        {kGuestSaveContextAddress, "bench_save_context", 0, 0, 0, nullptr, &SaveContextFirstReturn, 0, 0});
  }
} g_registration;

// A host fiber that switches straight back to the one that switched to it: the bare baseline.
class BarePartnerFiber {
 public:
  BarePartnerFiber() {
    HostContext::InitializeScheduler(&scheduler_);
    partner_ = HostContext::Create(
        HostContext::kGuestFiberStackBytes, [](void*) {
          for (;;) HostContext::Switch(scheduler_);
        },
        nullptr);
  }
  ~BarePartnerFiber() {
    HostContext::Destroy(partner_);
    HostContext::ShutdownScheduler(scheduler_);
  }
  BarePartnerFiber(const BarePartnerFiber&) = delete;
  BarePartnerFiber& operator=(const BarePartnerFiber&) = delete;

  void RoundTrip() { HostContext::Switch(partner_); }

 private:
  static inline HostContext::Fiber* scheduler_ = nullptr;
  HostContext::Fiber* partner_ = nullptr;
};

// Nanoseconds per bare host fiber round trip, measured beside the benchmark that reports against it.
double BareFiberRoundTripNanos() {
  BarePartnerFiber partner;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBareRoundTrips; ++i) partner.RoundTrip();
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / kBareRoundTrips;
}

void ReportAgainstBareFiberSwitch(benchmark::State& state, std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  const double nanos = elapsed.count() / static_cast<double>(state.iterations());
  const double bare = BareFiberRoundTripNanos();
  state.counters["bare_fiber_round_trip_ns"] = bare;
  state.counters["ratio_to_bare_fiber_round_trip"] = nanos / bare;
}

void BM_HostFiberSwitchRoundTrip(benchmark::State& state) {
  BarePartnerFiber partner;
  for (auto _ : state) partner.RoundTrip();
}
BENCHMARK(BM_HostFiberSwitchRoundTrip);

// Two guest threads of one priority yield to each other: one iteration is a yield there and the partner's yield back.
void BM_GuestThreadYieldRoundTrip(benchmark::State& state) {
  Memory::Init(Memory::Config::WiiDefaults());
  OsHleInternal::g_interrupts_enabled = true;
  alignas(kCpuContextCopyAlignment) CpuContext ctx{};  // placed as the runtime's own contexts are
  ctx.r[1] = kStackTop;
  for (const uint32_t thread : {kBootThread, kPartnerThread}) {
    GuestOs::SetPriority(thread, kPriority);
    GuestOs::SetSignedWord(thread + GuestOs::ThreadField::kBase, kPriority);
  }
  GuestOs::SetWord(kPartnerThread + GuestOs::ContextField::kGpr + 4, kStackTop - 0x10000);
  GuestOs::SetState(kBootThread, GuestOs::ThreadState::kRunning);
  NameCurrent(kBootThread);
  GuestOs::SetState(kPartnerThread, GuestOs::ThreadState::kReady);
  OsHleInternal::LinkThreadOnRunQueue(kPartnerThread, kPriority);
  OsHleInternal::MarkRunQueuePending(kPriority);
  GuestFiberManager::Initialize();
  GuestFiberManager::CreateGuestFiber(kPartnerThread, kYieldingPartnerEntry, 0, kStackTop - 0x10000);
  CpuContextScope scope(&ctx);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) YieldThread(&ctx);
  ReportAgainstBareFiberSwitch(state, start);
  GuestFiberManager::Shutdown();
}
BENCHMARK(BM_GuestThreadYieldRoundTrip);

// The lower bound of the yield: SwitchToThread alone, without the scheduler around it.
void BM_GuestThreadSwitchRoundTripLowerBound(benchmark::State& state) {
  Memory::Init(Memory::Config::WiiDefaults());
  alignas(kCpuContextCopyAlignment) CpuContext ctx{};  // placed as the runtime's own contexts are
  ctx.r[1] = kStackTop;
  GuestFiberManager::Initialize();
  GuestFiberManager::RegisterMainThreadAsFiber(kBootThread, &ctx);
  GuestFiberManager::CreateGuestFiber(kPartnerThread, kPartnerEntry, 0, kStackTop);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    NameCurrent(kPartnerThread);
    GuestFiberManager::SwitchToThread(kPartnerThread, &ctx);
  }
  ReportAgainstBareFiberSwitch(state, start);
  GuestFiberManager::Shutdown();
}
BENCHMARK(BM_GuestThreadSwitchRoundTripLowerBound);
}  // namespace
