// Guest routines the scheduler tests need at fixed addresses: the context save, a switch callback and a thread entry.
#include "cpu/translated_function_registry.h"
#include "hle/os/guest_threads_fixture.h"
#include "hle/os/thread_lifecycle.h"

namespace {
using namespace GuestThreadsTesting;

void SaveContext(CpuContext* ctx) {
  ++g_saveContextCalls;
  ctx->r[3] = g_saveContextResult;
}
// OS::InitContext: the start address and stack pointer into the context at r3.
void InitContext(CpuContext* ctx) {
  Memory::Write32(ctx->r[3] + 0x198, ctx->r[4]);
  Memory::Write32(ctx->r[3] + 0x4, ctx->r[5]);
}
void SwitchCallback(CpuContext* ctx) { g_switches.emplace_back(ctx->r[3], ctx->r[4]); }
void Entry(CpuContext* ctx) {
  if (const auto body = g_entryBodies.find(ctx->r[3]); body != g_entryBodies.end() && body->second) body->second(ctx);
}

struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kGuestSaveContextAddress, "test_save_context", 0, 0, 0, nullptr, &SaveContext, 0, 0});
    TranslatedFunctionRegistry::Register({kSwitchCallback, "test_switch_callback", 0, 0, 0, nullptr, &SwitchCallback, 0, 0});
    TranslatedFunctionRegistry::Register({kEntry, "test_thread_entry", 0, 0, 0, nullptr, &Entry, 0, 0});
    TranslatedFunctionRegistry::Register({kEngineThreadStart, "test_engine_thread_start", 0, 0, 0, nullptr, &Entry, 0, 0});
    TranslatedFunctionRegistry::Register({kGuestInitContextAddress, "test_init_context", 0, 0, 0, nullptr, &InitContext, 0, 0});
  }
} g_registration;
}  // namespace
