// The runtime's native replacements and IOS devices, installed area by area in one fixed order at static
// initialisation, after the generated units and profile; then the hang watchdog starts when it is asked for.
#include <span>

#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "diagnostics/hang_watchdog.h"
#include "hle/console/console_registration.h"
#include "hle/dvd/dvd_registration.h"
#include "hle/es/es_device.h"
#include "hle/es/es_registration.h"
#include "hle/gx/gx_registration.h"
#include "hle/ios/ios_device_table.h"
#include "hle/ios/ios_registration.h"
#include "hle/ios/ios_storage_devices.h"
#include "hle/ipl/ipl_registration.h"
#include "hle/launch/launch_registration.h"
#include "hle/nand/nand_registration.h"
#include "hle/net/network_devices.h"
#include "hle/os/os_registration.h"
#include "hle/sc/sc_registration.h"
#include "hle/vi/vi_registration.h"
#include "hle/wpad/wpad_registration.h"

namespace {
std::span<const TranslatedFunctionInfo> OsRegistrations() { return OsHleInternal::OsReplacementTable(); }

using AreaRegistrations = std::span<const TranslatedFunctionInfo> (*)();

// Earlier rows register first; for one address and priority the earlier registration wins.
constexpr AreaRegistrations kAreas[] = {
    &OsRegistrations,  &ViRegistrations, &NandRegistrations, &DvdReplacementRegistrations,
    &IosRegistrations, &LaunchRegistrations, &ConsoleRegistrations, &GxRegistrations,
    &ScRegistrations,  &IplRegistrations, &WpadRegistrations, &EsRegistrations,
};

using AreaIosDevices = std::span<const IosDevice> (*)();

// A descriptor goes to the first row that owns it: the network devices first.
constexpr AreaIosDevices kIosDeviceAreas[] = {&NetworkIosDevices, &IosStorageDevices, &EsIosDevices};

struct NativeRegistrations {
  NativeRegistrations() {
    for (AreaRegistrations area : kAreas) {
      for (const TranslatedFunctionInfo& info : area()) TranslatedFunctionRegistry::Register(info);
    }
    for (AreaIosDevices area : kIosDeviceAreas) InstallIosDevices(area());
    HangWatchdog::StartFromEnvironment();
  }
};
__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration))) const NativeRegistrations g_nativeRegistrations;
}  // namespace
