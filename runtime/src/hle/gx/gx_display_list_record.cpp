// Appends to the display list being recorded, bounded by its buffer.
#include "hle/gx/gx_display_list_record.h"

#include "memory/access_violation.h"
#include "memory/memory.h"

DisplayListRecordState g_dlRecordState;

void WriteDisplayListData(uint32_t value, uint32_t width) {
  DisplayListRecordState& list = g_dlRecordState;
  if (!list.active || list.base == 0 || list.size == 0 || list.cursor == 0) return;
  const uint32_t bytes = width == 1 || width == 2 ? width : 4;
  const uint64_t end = uint64_t{list.base} + list.size;
  try {
    if (list.cursor < list.base || uint64_t{list.cursor} + bytes > end) {
      Memory::Write8(GxBridge::kDisplayListOverflowFlag, 1);
      return;
    }
    if (bytes == 1) {
      Memory::Write8(list.cursor, static_cast<uint8_t>(value));
    } else if (bytes == 2) {
      Memory::Write16(list.cursor, static_cast<uint16_t>(value));
    } else {
      Memory::Write32(list.cursor, value);
    }
  } catch (const Memory::AccessViolation&) {
    return;
  }
  list.cursor += bytes;
  list.written += bytes;
}
