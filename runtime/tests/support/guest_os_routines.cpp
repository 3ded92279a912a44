// Guest routines the scheduler tests need at fixed addresses: the context save, a switch callback and a thread entry.
#include "cpu/translated_function_registry.h"
#include "hle/os/guest_threads_fixture.h"

namespace {
using namespace GuestThreadsTesting;

void SaveContext(CpuContext* ctx) {
  ++g_saveContextCalls;
  ctx->r[3] = g_saveContextResult;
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
  }
} g_registration;
}  // namespace
