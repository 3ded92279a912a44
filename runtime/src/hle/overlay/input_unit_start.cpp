// The input unit's static initialisation: its six replacements registered, then the overlay's settings loaded
// (the first use of the configuration in the process). Nothing here may end the process before main: a
// configuration error waits for start-up, which reports it with its message and exit code.
#include <exception>

#include "config/runtime_config_file.h"
#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "hle/overlay/input_registrations.h"
#include "hle/overlay/overlay_frame.h"
#include "hle/overlay/overlay_settings.h"

namespace {
struct InputUnitStart {
  InputUnitStart() {
    for (const TranslatedFunctionInfo& info : InputUnitRegistrations()) TranslatedFunctionRegistry::Register(info);
    try {
      settings_overlay::LoadSettingsState(RuntimeConfigFile::Get());
    } catch (const std::exception&) {
      // RuntimeMain's first use of the configuration raises it again and reports it.
    }
    settings_overlay::g_lastMouseActivity = settings_overlay::SteadyClock::now();
  }
};
__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration))) const InputUnitStart g_inputUnitStart;
}  // namespace
