// The runtime's native replacements, registered area by area in one fixed order.
#include "startup/native_registrations.h"

#include <span>

#include "cpu/translated_function_registry.h"
#include "hle/audio/audio_registration.h"
#include "hle/console/console_registration.h"
#include "hle/dvd/dvd_registration.h"
#include "hle/es/es_registration.h"
#include "hle/gx/gx_fatal_stubs.h"
#include "hle/gx/gx_registration.h"
#include "hle/ios/ios_registration.h"
#include "hle/ipl/ipl_registration.h"
#include "hle/launch/launch_registration.h"
#include "hle/mods/mods_registration.h"
#include "hle/nand/nand_registration.h"
#include "hle/os/os_registration.h"
#include "hle/sc/sc_registration.h"
#include "hle/vi/vi_registration.h"
#include "hle/wpad/wpad_registration.h"

namespace {
// Collects the replacement tables of the runtime's areas and hands each entry to the
// translated-function registry. Every area is a function returning a span, and this one gives the
// OS table that same shape so it can stand as a row of kAreas. RegisterNativeReplacements walks
// the rows in order, and the entries within each row in order.
std::span<const TranslatedFunctionInfo> OsRegistrations() { return OsHleInternal::OsReplacementTable(); }

using AreaRegistrations = std::span<const TranslatedFunctionInfo> (*)();

// Earlier rows register first; for one address and priority the earlier registration wins.
constexpr AreaRegistrations kAreas[] = {
    &OsRegistrations,  &ViRegistrations, &NandRegistrations, &DvdReplacementRegistrations,
    &IosRegistrations, &LaunchRegistrations, &ConsoleRegistrations, &GxRegistrations,
    &GxFatalStubRegistrations,
    &ScRegistrations,  &IplRegistrations, &WpadRegistrations, &EsRegistrations, &AudioRegistrations,
    &ModsRegistrations,
};

}  // namespace

void RegisterNativeReplacements() {
  for (AreaRegistrations area : kAreas) {
    // The place of a row in kAreas therefore matters where two areas replace the same address with
    // equal priority: moving a row can change which replacement takes effect.
    for (const TranslatedFunctionInfo& info : area()) TranslatedFunctionRegistry::Register(info);
  }
}
