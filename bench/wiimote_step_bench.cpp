// One keyboard-and-mouse frame step of the virtual Wii Remote (16 samples, each through the demo guest's
// MotionPlus update), against building 16 orientation matrices; the step must not allocate.
#include <benchmark/benchmark.h>

#include <chrono>

#include "allocation_count.h"
#include "cpu/cpu_context.h"
#include "hle/os/fake_host_time.h"
#include "hle/os/guest_clock.h"
#include "hle/wpad/motion_steps.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/fake_wiimote_host.h"

namespace {
using namespace std::chrono_literals;

constexpr uint32_t kSolverBlock = 0x80500000;

void BM_WiimoteFrameStep(benchmark::State& state) {
  // The library may enter this function several times while it settles on an iteration count, so
  // memory that is already mapped is kept.
  if (!Memory::Contains(0x80000000, 4)) Memory::Init(Memory::Config::WiiDefaults());
  // The slot is addressed relative to the small-data base, which must match the value given to r13
  // below.
  Memory::Write32(kSmallDataBaseR13 - 15184, kSolverBlock);
  Memory::Write8(0x8076AD71, 1);  // MotionPlus processing on for channel 0
  CpuContext ctx{};
  ctx.r[1] = 0x80400000;
  ctx.r[13] = kSmallDataBaseR13;
  const CpuContextScope scope(&ctx);
  // Time moves only through the Advance call in the loop, so a step does not depend on host speed.
  GuestClock::Clock clock(&FakeHostTime::Now);
  const GuestClock::ScopedActiveClock activeClock(clock);
  const FakeWiimoteHost::Scope host;
  TorvikWiimote::Remote remote;
  const TorvikWiimote::ScopedCurrentRemote current(remote);

  uint64_t steps = 0;
  uint64_t samples = 0;
  // Read after the set-up, whose allocations must not count against the steps.
  const uint64_t allocationsBefore = AllocationCount();
  for (auto _ : state) {
    FakeHostTime::Advance(100ms);
    // Even steps put the mouse at 500 and odd ones at 300, so it moves between any two steps.
    FakeWiimoteHost::g_state.mouse.x = (steps & 1) != 0 ? 300.0f : 500.0f;
    FakeWiimoteHost::g_state.mouse.y = 300.0f;
    samples += TorvikWiimote::StepLive(16);
    ++steps;
  }
  // Taken before the counters are filled in, because inserting them can itself allocate.
  const uint64_t allocations = AllocationCount() - allocationsBefore;
  state.counters["samples_per_step"] = static_cast<double>(samples) / static_cast<double>(steps);
  state.counters["allocations_per_step"] = static_cast<double>(allocations) / static_cast<double>(steps);
  if (allocations != 0) state.SkipWithError("the keyboard and mouse step allocated");
}
BENCHMARK(BM_WiimoteFrameStep)->Unit(benchmark::kMicrosecond);

void BM_SixteenOrientations(benchmark::State& state) {
  double yaw = 0.1;
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) {
      benchmark::DoNotOptimize(TorvikWiimote::Orientation(yaw, 0.2, 0.3));
      // A new yaw for each matrix keeps the inputs from repeating.
      yaw += 1e-3;
    }
  }
}
BENCHMARK(BM_SixteenOrientations)->Unit(benchmark::kMicrosecond);
}  // namespace
