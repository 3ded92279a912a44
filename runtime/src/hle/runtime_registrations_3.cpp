// Native replacements of the runtime's third group, registered last of all static initialisers: the ES title
// queries; then the hang watchdog starts when it is asked for.
#include "cpu/native_registration.h"
#include "cpu/static_init_order.h"
#include "diagnostics/hang_watchdog.h"
#include "hle/os/es_stubs.h"

namespace {
struct Registration {
  Registration() {
    for (const TranslatedFunctionInfo& info : {
             NativeRegistration<&ESP_InitLib_stub>(0x800A4C90, "ESP_InitLib_stub"),
             NativeRegistration<&ESP_CloseLib_stub>(0x800A4CF0, "ESP_CloseLib_stub"),
             NativeRegistration<&ESP_GetTitleId_stub>(0x800A5250, "ESP_GetTitleId_stub"),
             NativeRegistration<&ESP_GetDataDir_stub>(0x800A51B0, "ESP_GetDataDir_stub"),
         }) {
      TranslatedFunctionRegistry::Register(info);
    }
    HangWatchdog::StartFromEnvironment();
  }
};
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_GROUP_3))) Registration g_registration;
}  // namespace
