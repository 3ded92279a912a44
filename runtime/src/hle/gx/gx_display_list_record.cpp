// Appends to the display list being recorded, bounded by its buffer.
#include "hle/gx/gx_display_list_record.h"

#include <cstdio>
#include <exception>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_fifo_decoder.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_init.h"
#include "hle/os/interrupts.h"
#include "memory/access_violation.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

// Records the game's display list into guest memory while keeping the cursor and count here on the
// host. GX__BeginDisplayList fills this state, saves the CPU FIFO and makes the list's own FIFO
// current; WriteDisplayListData then stores at the cursor; GX__EndDisplayList puts the saved FIFO
// back and writes cursor and count into the list's FIFO object. Overflow travels from the writer
// to the close through a guest flag byte, not through this state.
DisplayListRecordState g_dlRecordState;

namespace {
// The complement of the mask is the last offset inside the window, so one more gives its exclusive
// end; 64 bits keep that end from wrapping.
constexpr uint64_t kMmioEnd = uint64_t{MemoryInline::kMmioBase} + ~MemoryInline::kMmioMask + 1;
constexpr uint64_t kPipeEnd = uint64_t{MemoryInline::kGatherPipeBase} + ~MemoryInline::kGatherPipeMask + 1;
// The GX library state this bookkeeping writes, from the CPU FIFO object to the saved one, in canonical form.
constexpr uint32_t kLibraryStateStart = GxData::kFifoObject & 0x01FFFFFF;
constexpr uint32_t kLibraryStateEnd = (GxBridge::kSavedCpuFifo + GxData::kFifoObjectBytes) & 0x01FFFFFF;

constexpr uint32_t kRefusalWarnings = 32;
uint32_t g_refusalWarnings = 0;

bool Overlaps(uint64_t start, uint64_t end, uint64_t otherStart, uint64_t otherEnd) {
  // Both ranges are half-open, so [0, 4) and [4, 8) do not overlap.
  return start < otherEnd && otherStart < end;
}

// Why the recorder may not write [list, list + size), or null when it may.
const char* RefusalReason(uint32_t list, uint32_t size) {
  // Summed in 64 bits: a list at 0xFFFFFFF0 of 0x20 bytes ends at 0x100000010 instead of wrapping
  // to 0x10.
  const uint64_t end = uint64_t{list} + size;
  if (Overlaps(list, end, MemoryInline::kGatherPipeBase, kPipeEnd)) return "in the gather pipe";
  if (Overlaps(list, end, MemoryInline::kMmioBase, kMmioEnd)) return "in the MMIO window";
  if (!Memory::Contains(list, size)) return "not inside one guest memory region";
  const uint64_t canonical = CanonicalizeGxMainRamAddress(list);
  // The list address needs the same form as the bounds: a raw 0x8070CDE0 would lie above both and
  // never match.
  if (Overlaps(canonical, canonical + size, kLibraryStateStart, kLibraryStateEnd)) {
    return "over the GX library state the list's bookkeeping keeps";
  }
  return nullptr;
}
}  // namespace

void ResetDisplayListRecordWarnings() { g_refusalWarnings = 0; }

void WriteDisplayListData(uint32_t value, uint32_t width) {
  DisplayListRecordState& list = g_dlRecordState;
  if (!list.active || list.refused || list.base == 0 || list.size == 0 || list.cursor == 0) return;
  const uint32_t bytes = width == 1 || width == 2 ? width : 4;
  const uint64_t end = uint64_t{list.base} + list.size;
  // A store there would come back to the pipe, and so here.
  if (Overlaps(list.cursor, uint64_t{list.cursor} + bytes, MemoryInline::kMmioBase, kMmioEnd)) return;
  try {
    // An append is stored whole or not at all. With base 0x80001000, size 0x20 and cursor
    // 0x8000101E, four bytes would end at 0x80001022, past 0x80001020, so only the flag is set; it
    // stays set until the next list opens.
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

namespace {
void CopyGuest(uint32_t destination, uint32_t source, uint32_t byteCount) {
  // Moves whole words, so a byteCount of 6 would copy 8 bytes.
  for (uint32_t offset = 0; offset < byteCount; offset += 4) {
    Memory::Write32(destination + offset, Memory::Read32(source + offset));
  }
}

// Writes the final cursor and count into the list's FIFO object.
void EndDisplayListRecording() {
  if (!g_dlRecordState.active) return;
  // Cleared before the stores, so recording is off even if one of them throws, and a second call
  // does nothing.
  g_dlRecordState.active = false;
  Memory::Write32(GxBridge::kDisplayListFifo + 0x14, g_dlRecordState.cursor);
  Memory::Write32(GxBridge::kDisplayListFifo + 0x1C, g_dlRecordState.written);
}
}  // namespace

extern "C" void GX__BeginDisplayList_800397a0(uint32_t list, uint32_t size) {
  using namespace GxBridge;
  try {
    const uint32_t block = GxData::BlockAddress();
    if (block == 0) return;
    // Done while the previous FIFO is still current and before the block is copied, so pending
    // state does not end up in the new list.
    if (Memory::Read32(block + GxData::kDirtyState) != 0) GX__SetDirtyState_80035550();
    if (Memory::Read8(block + GxData::kSaveStateFlag) != 0) CopyGuest(kDataSaveArea, block, GxData::kBlockBytes);
    // Address of the last word in the buffer: list 0x80001000 with size 0x100 gives 0x800010FC.
    Memory::Write32(kDisplayListFifo + 0x04, list + size - 4);
    Memory::Write32(kDisplayListFifo + 0x1C, 0);
    Memory::Write32(kDisplayListFifo + 0x00, list);
    Memory::Write32(kDisplayListFifo + 0x08, size);
    Memory::Write32(kDisplayListFifo + 0x14, list);
    Memory::Write32(kDisplayListFifo + 0x18, list);
    // A new list starts without the previous one's overflow, or every later list would report size 0.
    Memory::Write8(kDisplayListOverflowFlag, 0);
    // Set after the block was copied, so the saved copy does not carry this flag's new value.
    Memory::Write8(block + GxData::kInListFlag, 1);
    const bool opened = list != 0 && size != 0;
    const char* refusal = opened ? RefusalReason(list, size) : nullptr;
    if (refusal != nullptr && g_refusalWarnings++ < kRefusalWarnings) {
      std::fprintf(stderr,
                   "[gx] GXBeginDisplayList: refusing the list buffer 0x%08X (+0x%X), %s; the list records nothing "
                   "and closes with size 0\n",
                   list, size, refusal);
      std::fflush(stderr);
    }
    // A refused list still counts as active, so the close writes back the untouched cursor and a
    // count of 0.
    g_dlRecordState = {list, size, list, 0, opened, refusal != nullptr};
    DropStoreLimit();
    Gx().flush();
    GX__GetCPUFifo_80033470(kSavedCpuFifo);
    GX__SetCPUFifo_80032ea0(kDisplayListFifo);
  } catch (const std::exception&) {
  }
}

extern "C" uint32_t GX__EndDisplayList_80039860() {
  using namespace GxBridge;
  try {
    Gx().flush();
    GX__GetCPUFifo_80033470(kDisplayListFifo);
    const bool overflowed = Memory::Read8(kDisplayListOverflowFlag) != 0;
    GX__SetCPUFifo_80032ea0(kSavedCpuFifo);
    if (const uint32_t block = GxData::BlockAddress(); block != 0) {
      if (Memory::Read8(block + GxData::kSaveStateFlag) != 0) {
        const uint32_t level = OS__DisableInterrupts_8004af10();
        // This word keeps its present value across the restore, so a change made to it while the
        // list was open survives.
        const uint32_t kept = Memory::Read32(block + 0x008);
        CopyGuest(block, kDataSaveArea, GxData::kBlockBytes);
        Memory::Write32(block + 0x008, kept);
        OS__RestoreInterrupts_8004af50(level);
      }
      Memory::Write8(block + GxData::kInListFlag, 0);
    }
    // Comes after GX__GetCPUFifo has filled the same object, so the recorder's cursor and count
    // are the ones that remain.
    EndDisplayListRecording();
    return overflowed ? 0 : Memory::Read32(kDisplayListFifo + 0x1C);
  } catch (const std::exception&) {
    // Recording must stop even when the close fails, or later pipe bytes would still go into the
    // buffer.
    try {
      EndDisplayListRecording();
    } catch (const std::exception&) {
    }
    return 0;
  }
}
