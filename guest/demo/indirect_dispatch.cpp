// The "base" indirect-dispatch profile: the translated winners, page-indexed at compile time.
#include <array>

#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "dispatch_profile_builder.h"
#include "functions/functions.h"

namespace {
// Maps guest code addresses to host functions for calls whose target is known only at run time.
// kEntries is the sorted list. The builder derives a page table and a segment table from it during
// compilation, so nothing is computed at start-up. kTable ties the three together, and the
// constructor of g_registration hands its address to the runtime. A new record has to go in at its
// place by address, because the page table refers to runs of neighbouring records by index. Most
// records point to the func_ of the same address, but the one at 0x8006C0F0 points to a function
// with an HLE name.
constexpr std::array kEntries = {
    RawDispatchRecord{0x80006310, &func_80006310, 0, 0}, RawDispatchRecord{0x80006400, &func_80006400, 0, 0},
    RawDispatchRecord{0x80006480, &func_80006480, 0, 0}, RawDispatchRecord{0x80006500, &func_80006500, 0, 0},
    RawDispatchRecord{0x80006540, &func_80006540, 0, 0}, RawDispatchRecord{0x80006560, &func_80006560, 0, 0},
    RawDispatchRecord{0x80006600, &func_80006600, 0, 0}, RawDispatchRecord{0x80006700, &func_80006700, 0x80000000, 0},
    RawDispatchRecord{0x80006740, &func_80006740, 0, 0}, RawDispatchRecord{0x80006780, &func_80006780, 0, 0},
    RawDispatchRecord{0x800067C0, &func_800067C0, 0, 0}, RawDispatchRecord{0x80006800, &func_80006800, 0, 0},
    RawDispatchRecord{0x80006900, &func_80006900, 0, 0}, RawDispatchRecord{0x80006A00, &func_80006A00, 0, 0},
    RawDispatchRecord{0x80006A80, &func_80006A80, 0, 0}, RawDispatchRecord{0x80006B00, &func_80006B00, 0, 0},
    RawDispatchRecord{0x80006C00, &func_80006C00, 0, 0}, RawDispatchRecord{0x80006D00, &func_80006D00, 0, 0},
    RawDispatchRecord{0x80006E00, &func_80006E00, 0, 0}, RawDispatchRecord{0x80006E80, &func_80006E80, 0, 0},
    RawDispatchRecord{0x80006F00, &func_80006F00, 0, 0}, RawDispatchRecord{0x80006F40, &func_80006F40, 0, 0},
    RawDispatchRecord{0x80007000, &func_80007000, 0, 0}, RawDispatchRecord{0x80007040, &func_80007040, 0, 0},
    RawDispatchRecord{0x80007080, &func_80007080, 0, 0}, RawDispatchRecord{0x800070C0, &func_800070C0, 0, 0},
    RawDispatchRecord{0x80007100, &func_80007100, 0, 0}, RawDispatchRecord{0x80007180, &func_80007180, 0, 0},
    RawDispatchRecord{0x80007200, &func_80007200, 0, 0}, RawDispatchRecord{0x80007280, &func_80007280, 0, 0},
    RawDispatchRecord{0x80007300, &func_80007300, 0, 0}, RawDispatchRecord{0x80007380, &func_80007380, 0, 0},
    RawDispatchRecord{0x80007400, &func_80007400, 0, 0}, RawDispatchRecord{0x80007440, &func_80007440, 0, 0},
    RawDispatchRecord{0x80007480, &func_80007480, 0, 0}, RawDispatchRecord{0x80007500, &func_80007500, 0, 0},
    RawDispatchRecord{0x80007900, &func_80007900, 0, 0}, RawDispatchRecord{0x80007A00, &func_80007A00, 0, 0},
    RawDispatchRecord{0x80007A80, &func_80007A80, 0, 0}, RawDispatchRecord{0x80007C00, &func_80007C00, 0, 0},
    RawDispatchRecord{0x80007E00, &func_80007E00, 0, 0},
    RawDispatchRecord{0x80008000, &func_80008000, 0, 0}, RawDispatchRecord{0x80008300, &func_80008300, 0, 0},
    RawDispatchRecord{0x80008800, &func_80008800, 0, 0}, RawDispatchRecord{0x80008880, &func_80008880, 0, 0},
    RawDispatchRecord{0x80008A00, &func_80008A00, 0, 0},
    RawDispatchRecord{0x80009000, &func_80009000, 0, 0}, RawDispatchRecord{0x80009100, &func_80009100, 0, 0},
    RawDispatchRecord{0x80009200, &func_80009200, 0, 0}, RawDispatchRecord{0x80009280, &func_80009280, 0, 0},
    RawDispatchRecord{0x80009300, &func_80009300, 0, 0},
    RawDispatchRecord{0x80009400, &func_80009400, 0, 0}, RawDispatchRecord{0x80009500, &func_80009500, 0, 0},
    RawDispatchRecord{0x80009800, &func_80009800, 0, 0}, RawDispatchRecord{0x80009980, &func_80009980, 0, 0},
    RawDispatchRecord{0x80009A00, &func_80009A00, 0, 0}, RawDispatchRecord{0x80009B00, &func_80009B00, 0, 0},
    RawDispatchRecord{0x80009C00, &func_80009C00, 0, 0},
    RawDispatchRecord{0x80044F50, &func_80044F50, 0, 0}, RawDispatchRecord{0x80046A20, &func_80046A20, 0, 0},
    RawDispatchRecord{0x80046C20, &func_80046C20, 0, 0}, RawDispatchRecord{0x8004D9A0, &func_8004D9A0, 0, 0},
    RawDispatchRecord{0x8004F2D0, &func_8004F2D0, 0, 0},
    RawDispatchRecord{0x80063A10, &func_80063A10, 0, 0}, RawDispatchRecord{0x80063A40, &func_80063A40, 0, 0},
    RawDispatchRecord{0x800640E0, &func_800640E0, 0, 0},
    RawDispatchRecord{0x80068E80, &func_80068E80, 0, 0},
    RawDispatchRecord{0x8006C0F0, &PPCMfhid2_HLE_8006c0f0, 0xFFFFC000, 0},
    RawDispatchRecord{0x800CE0C0, &func_800CE0C0, 0, 0}, RawDispatchRecord{0x800CE180, &func_800CE180, 0, 0},
    RawDispatchRecord{0x800CFCB0, &func_800CFCB0, 0, 0},
};
// Stops the build on a misplaced or repeated address. The page builder stores only a first index
// and a count per page, so one record out of order would make a page cover the wrong run.
static_assert(DispatchProfileBuilder::StrictlyAscending(kEntries));

// The page count must be a template argument because it sizes the array. The records lie in
// segment 0x80 from page 0x006 to page 0x0CF, which gives 0xCF - 0x06 + 1 = 202 pages, gaps
// included. Page 0x006 holds records 0 to 21, so page 0x007 starts at index 22.
constexpr auto kPages_80 = DispatchProfileBuilder::BuildPages<DispatchProfileBuilder::PageCount(kEntries)>(kEntries);
// Keeps pointers into kPages_80, which works in a constant expression because that array has
// static storage. Only slot 0x80 is filled; the other segments stay zeroed.
constexpr auto kSegments = DispatchProfileBuilder::BuildSegments(kEntries, kPages_80.data());
// Refers to the arrays without copying them, so they have to stay at namespace scope.
constexpr StaticIndirectDispatchTable kTable{"base", kSegments.data(), kEntries.data(), kEntries.size()};

// The constructor exists for its side effect: it passes the table on before main runs.
struct Registration {
  Registration() { RegisterStaticIndirectDispatchTable(&kTable); }
};
// The priority fixes when this constructor runs relative to static objects in other translation
// units, whose order the language otherwise leaves open.
__attribute__((init_priority(StaticInitOrder::kGeneratedProfile))) Registration g_registration;
}  // namespace
