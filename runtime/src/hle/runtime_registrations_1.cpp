// Native replacements of the runtime's first group. Rows of subsystems still to come (SC product area and game
// region, OSReadROM, WPADSetSensorBarPower) join this table when they land.
#include "cpu/native_registration.h"
#include "cpu/static_init_order.h"
#include "hle/os/sc_replacements.h"

namespace {
struct Registration {
  Registration() {
    for (const TranslatedFunctionInfo& info : {
             NativeRegistration<&SCCheckStatus_HLE>(0x80052550, "SCCheckStatus_HLE"),
             NativeRegistration<&SCGetAspectRatio_HLE>(0x80053F40, "SCGetAspectRatio_HLE"),
             NativeRegistration<&SCGetEuRgb60Mode_HLE>(0x80054020, "SCGetEuRgb60Mode_HLE"),
         }) {
      TranslatedFunctionRegistry::Register(info);
    }
  }
};
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_GROUP_1))) Registration g_registration;
}  // namespace
