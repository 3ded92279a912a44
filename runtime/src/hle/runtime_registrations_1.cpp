// Native replacements of the runtime's first group: the SC queries, the IPL ROM read and the sensor bar.
#include "cpu/native_registration.h"
#include "cpu/static_init_order.h"
#include "hle/os/ipl_rom.h"
#include "hle/os/sc_replacements.h"
#include "hle/wpad/sensor_bar.h"

namespace {
// Fills the TranslatedFunctionRegistry during static initialisation: constructing the one
// namespace-scope object passes each guest address, with its native function and name, to
// Register. Nothing has to call into this code for that to happen.
struct Registration {
  Registration() {
    for (const TranslatedFunctionInfo& info : {
             NativeRegistration<&SCCheckStatus_HLE>(0x80052550, "SCCheckStatus_HLE"),
             NativeRegistration<&SCGetAspectRatio_HLE>(0x80053F40, "SCGetAspectRatio_HLE"),
             NativeRegistration<&SCGetEuRgb60Mode_HLE>(0x80054020, "SCGetEuRgb60Mode_HLE"),
             NativeRegistration<&SCGetProductArea_HLE>(0x800547C0, "SCGetProductArea_HLE"),
             NativeRegistration<&SCGetProductGameRegion_HLE>(0x80054850, "SCGetProductGameRegion_HLE"),
             NativeRegistration<&OSReadROM_HLE>(0x8004D4A0, "OSReadROM_HLE"),
             NativeRegistration<&WPADSetSensorBarPower_HLE>(0x80022F30, "WPADSetSensorBarPower_HLE"),
         }) {
      TranslatedFunctionRegistry::Register(info);
    }
  }
};
// C++ leaves the order of static initialisers in different source files open; the priority fixes
// when this one runs relative to the others that carry one.
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_GROUP_1))) Registration g_registration;
}  // namespace
