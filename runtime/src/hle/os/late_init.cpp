// Calls the translated __OSThreadInit by its host symbol, which only the linked guest program defines.
#include "hle/os/late_init.h"

#include "cpu/cpu_context.h"
#include "fatal/runtime_crash.h"

__attribute__((weak)) void func_8004DA20(CpuContext* ctx);

namespace {
constexpr uint32_t kGuestThreadInit = 0x8004DA20;
}  // namespace

extern "C" void OSInitAlarm_RecompModLateInit_8004da20(CpuContext* ctx) {
  ctx = ctx != nullptr ? ctx : GetPersistentCpuContext();
  if (&func_8004DA20 == nullptr) RuntimeCrash::FatalMissingGuestTarget(kGuestThreadInit, ctx);
  func_8004DA20(ctx);
}
