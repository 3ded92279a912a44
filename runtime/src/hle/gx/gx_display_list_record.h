// The display list the game is recording: where the gather pipe's bytes go while it is open. Guest thread only.
#pragma once

#include <cstdint>

struct DisplayListRecordState {
  uint32_t base = 0;    // guest address of the list buffer
  uint32_t size = 0;    // buffer size in bytes
  uint32_t cursor = 0;  // guest address of the next byte
  uint32_t written = 0;
  bool active = false;  // only with base and size both non-zero
  // The buffer was refused when the list opened: the list takes the pipe's bytes and stores none, and closes with
  // size 0.
  bool refused = false;
};
extern DisplayListRecordState g_dlRecordState;

namespace GxBridge {
// The display-list FIFO object, the CPU FIFO object saved while a list is open, and the GX data save area.
inline constexpr uint32_t kDisplayListFifo = 0x8070CDE0;
inline constexpr uint32_t kSavedCpuFifo = 0x8070D460;
inline constexpr uint32_t kDataSaveArea = 0x8070CE60;
// Guest byte (display-list FIFO object + 0x20) set when an append did not fit the list buffer.
inline constexpr uint32_t kDisplayListOverflowFlag = kDisplayListFifo + 0x20;
}

// Appends `value` big-endian as 1, 2 or (any other width) 4 bytes through the guest store path. An append that
// would pass the end of the buffer stores nothing and sets the overflow flag; a store fault ends the append
// with cursor and count unchanged. It never stores into the MMIO window, so it never re-enters the pipe.
void WriteDisplayListData(uint32_t value, uint32_t width);

// Forgets the warnings given for refused list buffers, so that the next is given again.
void ResetDisplayListRecordWarnings();

extern "C" {
// Opens a list (only after GXInit): the guest block saved, the list's FIFO object made current, recording on.
// A buffer that one guest RAM region does not hold whole (in the MMIO window, the pipe among it, or past the end
// of RAM), or that overlaps the GX library state this bookkeeping keeps, is refused with a capped warning: the
// list opens, drops what it is given and closes with size 0.
void GX__BeginDisplayList_800397a0(uint32_t list, uint32_t size);
// Closes the list; its size in bytes, 0 after an overflow or a failure.
uint32_t GX__EndDisplayList_80039860();
}
