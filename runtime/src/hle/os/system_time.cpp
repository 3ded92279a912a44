// OSGetTime and __OSGetSystemTime over the guest clock.
#include "hle/os/system_time.h"

#include "cpu/cpu_context.h"
#include "cpu/ppc_spr.h"
#include "hle/os/guest_clock.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_records.h"

namespace {
// The guest's torn-read-safe form: upper, lower, upper until both upper halves agree.
uint64_t ReadTimeBaseHalves() {
  for (;;) {
    const uint32_t upper = PPC_Mftbu();
    const auto lower = static_cast<uint32_t>(PPC_Mftb());
    if (PPC_Mftbu() == upper) {
      return (static_cast<uint64_t>(upper) << 32) | lower;
    }
  }
}

uint64_t SystemTimeOffset() {
  return (static_cast<uint64_t>(GuestOs::Word(GuestOs::kSystemTimeOffsetHigh)) << 32) |
         GuestOs::Word(GuestOs::kSystemTimeOffsetLow);
}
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
  const uint32_t level = OS__DisableInterrupts_8004af10();
  const uint64_t timeBase = ReadTimeBaseHalves();
  uint64_t systemTime;
  try {
    systemTime = timeBase + SystemTimeOffset();
  } catch (const Memory::AccessViolation& error) {
    LogMemoryError("os", "OS____GetSystemTime_8004f260", error);
    systemTime = ReadTimeBaseHalves();
  }
  OS__RestoreInterrupts_8004af50(level);
  CpuContext* ctx = CurrentCpuContext();
  ctx->r[3] = static_cast<uint32_t>(systemTime >> 32);
  ctx->r[4] = static_cast<uint32_t>(systemTime);
  return ctx->r[3];
}
}
