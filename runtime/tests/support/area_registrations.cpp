// The native replacements the unit tests reach through the registry: the console, NAND and DVD areas. The test
// binary registers no others, so tests can put their own routines at the guest OS addresses.
#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "hle/console/console_registration.h"
#include "hle/dvd/dvd_registration.h"
#include "hle/nand/nand_registration.h"

namespace {
struct AreaRegistrations {
  AreaRegistrations() {
    for (auto area : {&ConsoleRegistrations, &NandRegistrations, &DvdReplacementRegistrations}) {
      for (const TranslatedFunctionInfo& info : area()) TranslatedFunctionRegistry::Register(info);
    }
  }
};
__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration))) const AreaRegistrations g_areaRegistrations;
}  // namespace
