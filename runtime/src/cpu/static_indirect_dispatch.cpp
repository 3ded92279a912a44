// Page lookup in the generated indirect-dispatch profile.
#include "cpu/static_indirect_dispatch.h"

#include <algorithm>

// The lookup narrows a guest address in three steps: the top 8 bits pick a segment, the next 12 a
// page, and a binary search finds the exact entry within that page. Anything absent or out of
// range gives null.
const RawDispatchRecord* LookupStaticIndirectDispatch(const StaticIndirectDispatchTable* table, uint32_t guestAddr) {
  if (table == nullptr || table->segments == nullptr || table->entries == nullptr || table->entryCount == 0) {
    return nullptr;
  }
  const StaticIndirectDispatchSegment& segment = table->segments[guestAddr >> 24];
  if (segment.pages == nullptr) return nullptr;
  // 0x80046AA0 lies in segment 0x80, page 0x046.
  const uint32_t page = (guestAddr >> 12) & 0xFFF;
  if (page < segment.firstPage || page - segment.firstPage >= segment.pageCount) return nullptr;
  const StaticIndirectDispatchPage& element = segment.pages[page - segment.firstPage];
  // Subtracting after the first comparison keeps the range check from overflowing, as adding the
  // two fields could.
  if (element.firstEntry > table->entryCount || table->entryCount - element.firstEntry < element.entryCount) {
    return nullptr;
  }
  const RawDispatchRecord* first = table->entries + element.firstEntry;
  const RawDispatchRecord* last = first + element.entryCount;
  const RawDispatchRecord* found = std::lower_bound(
      first, last, guestAddr, [](const RawDispatchRecord& record, uint32_t addr) { return record.guestAddress < addr; });
  return found != last && found->guestAddress == guestAddr ? found : nullptr;
}
