// Runs the mods' initializers around the translated StaticR.rel prolog, which only the linked guest defines.
#include "hle/mods/static_r_prolog.h"

#include "cpu/cpu_context.h"
#include "fatal/runtime_crash.h"
#include "hle/mods/mod_initializers.h"

__attribute__((weak)) void func_8055531C(CpuContext* ctx);

namespace {
constexpr uint32_t kStaticRProlog = 0x8055531C;
}  // namespace

extern "C" void StaticRProlog_RecompModInit_8055531c(CpuContext* ctx) {
  ctx = ctx != nullptr ? ctx : GetPersistentCpuContext();
  if (&func_8055531C == nullptr) RuntimeCrash::FatalMissingGuestTarget(kStaticRProlog, ctx);
  RecompMod::RunMemoryInitializers();
  func_8055531C(ctx);
  RecompMod::RunPostRelInitializers();
}
