// The guest map symbol table of the demo guest executable, ascending by address.
#include <cstdint>

#include "cpu/static_init_order.h"
#include "diagnostics/guest_map_symbols.h"

namespace {
// Gives the runtime readable names for guest addresses. The two arrays are parallel: index 5 pairs
// 0x80006600 with Demo_CpuChecks. A static object registers the table that joins them before main
// runs.
constexpr uint32_t kGuestMapSymbolCount = 18;
constexpr uint32_t kGuestMapSymbolAddresses[kGuestMapSymbolCount] = {
    0x80004000, 0x80006310, 0x80006400, 0x80006480, 0x80006500, 0x80006600,
    0x80006700, 0x80006740, 0x80006780, 0x800067C0, 0x80006800, 0x80007000,
    0x80007040, 0x80007080, 0x800070C0, 0x80654880, 0x8068CFE0, 0x8068CFE4,
};
// Insert a name at the same index as its address and raise the count; a missing entry would leave
// a null name at the end instead of failing the build.
constexpr const char* kGuestMapSymbolNames[kGuestMapSymbolCount] = {
    "__init_hardware",
    "__start",
    "Demo_Add",
    "Demo_TripleCallback",
    "Demo_SelectCase",
    "Demo_CpuChecks",
    "Demo_DoubleWithSavedF31",
    "Demo_ClampByte",
    "Demo_QuantizeRoundTrip",
    "Demo_EnterFlushMode",
    "Demo_AtomicCounter",
    "__sinit_heap",
    "__sinit_audio",
    "__sinit_input",
    "__sinit_debug",
    "s_demoTitle",
    "g_demoVersion",
    "g_ctorMarks",
};
constexpr GuestMapSymbolTable kTable{kGuestMapSymbolCount, kGuestMapSymbolAddresses, kGuestMapSymbolNames};

struct Registration {
  Registration() { RegisterGuestMapSymbols(&kTable); }
};
__attribute__((init_priority(StaticInitOrder::kGeneratedProfile))) Registration g_registration;
}  // namespace
