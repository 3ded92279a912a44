// OSGetTime and __OSGetSystemTime over the guest clock.
#include "hle/os/system_time.h"

#include "cpu/cpu_context.h"
#include "cpu/ppc_spr.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/guest_clock.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_records.h"

namespace {
// The guest's torn-read-safe form: upper, lower, upper until both upper halves agree.
uint64_t ReadTimeBaseHalves() {
  // If the lower half wraps between the reads, the halves belong to different times. With upper 5,
  // then lower 0 after the carry, the second upper read gives 6 and the loop repeats; accepting
  // the pair would give a time 2^32 ticks too early.
  for (;;) {
    const uint32_t upper = PPC_Mftbu();
    const auto lower = static_cast<uint32_t>(PPC_Mftb());
    if (PPC_Mftbu() == upper) {
      return (static_cast<uint64_t>(upper) << 32) | lower;
    }
  }
}

uint64_t SystemTimeOffset() { return GuestOs::DoubleWord(GuestOs::kSystemTimeOffsetHigh); }
}  // namespace

namespace OsHleInternal {
uint64_t ReadSystemTime() { return GuestClock::ReadTimeBase() + SystemTimeOffset(); }
}  // namespace OsHleInternal

extern "C" {
void OS__GetTime_HLE(CpuContext* ctx) {
  if (ctx == nullptr) return;
  const uint64_t timeBase = ReadTimeBaseHalves();
  ctx->r[3] = static_cast<uint32_t>(timeBase >> 32);
  ctx->r[4] = static_cast<uint32_t>(timeBase);
}

uint32_t OS____GetSystemTime_8004f260(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  uint64_t systemTime = 0;
  {
    InterruptsDisabledScope interrupts;
    const uint64_t timeBase = ReadTimeBaseHalves();
    // Reading the offset touches guest memory and can fault. The result then falls back to the
    // bare time base, so the caller still gets a time.
    if (!WithGuestFaultsLogged("OS____GetSystemTime_8004f260", [&] { systemTime = timeBase + SystemTimeOffset(); })) {
      systemTime = ReadTimeBaseHalves();
    }
  }
  // The registers are written after the interrupt scope has closed, since they need only the local
  // value.
  CpuContext* ctx = CurrentCpuContext();
  ctx->r[3] = static_cast<uint32_t>(systemTime >> 32);
  ctx->r[4] = static_cast<uint32_t>(systemTime);
  return ctx->r[3];
}
}
