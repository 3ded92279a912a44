// Registers the guest OS replacements at their guest addresses, in table order, before the registry is published.
#include "cpu/static_init_order.h"
#include "hle/os/os_replacement_table.h"

namespace {
struct OsReplacements {
  OsReplacements() {
    for (const TranslatedFunctionInfo& info : OsHleInternal::OsReplacementTable()) {
      TranslatedFunctionRegistry::Register(info);
    }
  }
};
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_REGISTRATION))) OsReplacements g_osReplacements;
}  // namespace
