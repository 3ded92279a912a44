// A guest thread switch round trip (SwitchToThread there and back, with the shared registers carried and the
// current-thread words the scheduler writes) against a bare host fiber switch round trip.
#include <benchmark/benchmark.h>

#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/os_records.h"
#include "memory/memory_regions.h"
#include "platform/host_context.h"

namespace {
using Fiber::GuestFiberManager;

constexpr uint32_t kPartnerEntry = 0x80100100;
constexpr uint32_t kBootThread = 0x80200000;
constexpr uint32_t kPartnerThread = 0x80201000;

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

__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration + 1))) struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kPartnerEntry, "bench_partner_thread", 0, 0, 0, nullptr, &PartnerThread, 0, 0});
  }
} g_registration;

void BM_HostFiberSwitchRoundTrip(benchmark::State& state) {
  static HostContext::Fiber* scheduler = nullptr;
  HostContext::InitializeScheduler(&scheduler);
  HostContext::Fiber* partner = HostContext::Create(
      HostContext::kGuestFiberStackBytes, [](void*) {
        for (;;) HostContext::Switch(scheduler);
      },
      nullptr);
  for (auto _ : state) HostContext::Switch(partner);
  HostContext::Destroy(partner);
  HostContext::ShutdownScheduler(scheduler);
}
BENCHMARK(BM_HostFiberSwitchRoundTrip);

void BM_GuestThreadSwitchRoundTrip(benchmark::State& state) {
  Memory::Init(Memory::Config::WiiDefaults());
  CpuContext ctx{};
  ctx.r[1] = 0x81700000;
  GuestFiberManager::Initialize();
  GuestFiberManager::RegisterMainThreadAsFiber(kBootThread, &ctx);
  GuestFiberManager::CreateGuestFiber(kPartnerThread, kPartnerEntry, 0, 0x80400000);
  for (auto _ : state) {
    NameCurrent(kPartnerThread);
    GuestFiberManager::SwitchToThread(kPartnerThread, &ctx);
  }
  GuestFiberManager::Shutdown();
}
BENCHMARK(BM_GuestThreadSwitchRoundTrip);
}  // namespace
