// GXInit and the FIFO objects: the graphics layer gets what it needs, guest memory what the console would leave.
#include "hle/gx/gx_init.h"

#include <cstring>
#include <exception>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_data_block.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_display_list_record.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/os/guest_context.h"
#include "hle/os/interrupts.h"
#include "memory/memory.h"

namespace {
// Sets up the GX start state on both sides: the graphics layer through its function table, and the
// data block, FIFO words and register images in guest memory. GXInit fixes the order: layer, data
// block, FIFO, pixel engine, register images. The later steps find the data block through its
// guest pointer, so the reset that writes this pointer comes before them. FIFO objects stay in
// guest memory and reach the layer as host views, which are null for an unreadable address.
GXFifoObj* FifoView(uint32_t fifo) {
  return reinterpret_cast<GXFifoObj*>(GxBridge::GuestPointer(fifo, GxData::kFifoObjectBytes));
}

// Writes whole words, so a byteCount that is no multiple of 4 is rounded up: 6 clears 8 bytes.
void ZeroGuest(uint32_t guestAddr, uint32_t byteCount) {
  for (uint32_t offset = 0; offset < byteCount; offset += 4) Memory::Write32(guestAddr + offset, 0);
}

void ResetDataBlock() {
  ZeroGuest(GxData::kBlock, GxData::kBlockBytes);
  Memory::Write8(GxData::kBlock + GxData::kInListFlag, 0);
  Memory::Write8(GxData::kBlock + GxData::kSaveStateFlag, 1);
  Memory::Write8(GxData::kBlock + 0x5FA, 1);
  Memory::Write32(GxData::kBlock + 0x5E4, 0);
  Memory::Write32(GxData::kBlock + 0x5E8, 0);
  Memory::Write32(GxData::kBlock + GxData::kDirtyState, 0);
  // The pointer is set only after the block is filled; a fault in an earlier write leaves the old
  // pointer in place.
  Memory::Write32(GxData::kBlockPointer, GxData::kBlock);
  g_dlRecordState = {};
}

// The BP register images the console library keeps after initialisation.
void WriteRegisterImages() {
  const uint32_t block = GxData::BlockAddress();
  if (block == 0) return;
  Memory::Write32(block + 0x254, 0);
  Memory::Write32(block + 0x174, 0x0F0000FF);
  Memory::Write32(block + 0x07C, 0x22000000);
  Memory::Write32(block + 0x170, 0x27000000);
  // Fills two adjacent tables of eight words with the register number in the top byte: even
  // numbers from 0x108, odd ones from 0x128. For i = 7 these are 0x3E000000 at 0x124 and
  // 0x3F000000 at 0x144.
  for (uint32_t i = 0; i < 8; ++i) {
    Memory::Write32(block + 0x108 + 4 * i, (0x30 + 2 * i) << 24);
    Memory::Write32(block + 0x128 + 4 * i, (0x31 + 2 * i) << 24);
  }
}
}  // namespace

extern "C" uint32_t GX__Init_80031de0(uint32_t base, uint32_t size) {
  GxBridge::Gx().init(GxBridge::GuestPointer(base, size), size);
  // The layer's start clears its descriptor: the next draw sends the whole layout.
  GxBridge::ForgetAppliedVtxLayout();
  // A fault here is reported and initialisation goes on, with the block left as far as the reset
  // got.
  try {
    ResetDataBlock();
  } catch (const std::exception& error) {
    static GxBridge::CappedWarning warning{"GXData initialisations that fault"};
    GxBridge::WarnCapped(warning, "Memory access violation during GXData init: {}", error.what());
  }
  __GX__FifoInit_80033710();
  // The object must be initialised before it is attached. The same one then serves as CPU and GP
  // FIFO.
  GX__InitFifoBase_80032d10(GxData::kFifoObject, base, size);
  GX__SetCPUFifo_80032ea0(GxData::kFifoObject);
  GX__SetGPFifo_80033080(GxData::kFifoObject);
  __GX__PEInit_800354e0();
  try {
    WriteRegisterImages();
  } catch (const std::exception&) {
  }
  static GxBridge::CappedWarning initialised{"GXInit"};
  GxBridge::WarnCapped(initialised, "GX initialized, FIFO at 0x{:08X} (base=0x{:08X} size=0x{:08X})", GxData::kFifoObject,
                       base, size);
  // The caller gets the guest address of the FIFO object, not a host pointer.
  return GxData::kFifoObject;
}

extern "C" void __GX__FifoInit_80033710() {
  __OSSetInterruptHandler_8004af80_hle(17, GxData::kCpInterruptHandler);
  // The mask is 0x80000000 >> 17, the bit of the interrupt whose handler was just set; unmasking
  // first could let it arrive with no handler.
  __OSUnmaskInterrupts_8004b360_hle(0x4000);
  Memory::Write32(GxData::kInitThread, OS__GetCurrentThread_8004dcc0_hle());
  Memory::Write32(GxData::kFifoWord, 0);
  ZeroGuest(GxData::kFifoBookkeeping, GxData::kFifoBookkeepingBytes);
  Memory::Write8(GxData::kFifoFlagA, 0);
  Memory::Write8(GxData::kFifoFlagB, 0);
}

extern "C" void GX__InitFifoBase_80032d10(uint32_t fifo, uint32_t base, uint32_t size) {
  GxBridge::Gx().initFifoBase(FifoView(fifo), GxBridge::GuestPointer(base, size), size);
}

extern "C" void GX__SetCPUFifo_80032ea0(uint32_t fifo) { GxBridge::Gx().setCpuFifo(FifoView(fifo)); }
extern "C" void GX__SetGPFifo_80033080(uint32_t fifo) { GxBridge::Gx().setGpFifo(FifoView(fifo)); }
extern "C" void __GX__SaveFifo_80033310(uint32_t fifo) { GxBridge::Gx().saveCpuFifo(FifoView(fifo)); }

extern "C" void GX__GetCPUFifo_80033470(uint32_t destination) {
  GXFifoObj* target = FifoView(destination);
  const GXFifoObj* current = GxBridge::Gx().getCpuFifo();
  // With either view missing the destination stays untouched, and a FIFO that already is the
  // layer's current one needs no copy.
  if (target == nullptr || current == nullptr || target == current) return;
  std::memmove(target, current, GxData::kFifoObjectBytes);
}

extern "C" void __GX__PEInit_800354e0() {
  __OSSetInterruptHandler_8004af80_hle(18, GxData::kPeTokenHandler);
  __OSSetInterruptHandler_8004af80_hle(19, GxData::kPeFinishHandler);
  // 0x1000 is 0x80000000 >> 19 and 0x2000 is 0x80000000 >> 18, so both handlers are in place
  // before either interrupt is let through.
  __OSUnmaskInterrupts_8004b360_hle(0x1000);
  __OSUnmaskInterrupts_8004b360_hle(0x2000);
  Memory::Write32(GxData::kPeWord, 0);
  if (const uint32_t block = GxData::BlockAddress(); block != 0) {
    // Sets the low four bits and keeps the rest of the halfword, hence the read before the write.
    Memory::Write16(block + GxData::kPeFlags, Memory::Read16(block + GxData::kPeFlags) | 0xF);
  }
}

extern "C" void __GX__SetSUTexRegs_80037c00() {
  GxBridge::Gx().setSuTexRegs();
  GxData::ClearSyncField();
}

// Nothing goes to the layer here; only the guest's sync field changes.
extern "C" void __GX__FlushTextureState_80038550() { GxData::ClearSyncField(); }

extern "C" void GX__ClearBoundingBox_80036650() {
  GxBridge::Gx().clearBoundingBox();
  GxData::ClearSyncField();
}

// These three entries do nothing: a guest call returns at once, with neither guest memory nor the
// layer changed.
extern "C" void __GX__InitRevisionBits_80031cb0() {}
extern "C" void __GX__SetTmemConfig_80037D70(uint32_t) {}
extern "C" void GX__ResetWriteGatherPipe_80034cb0() {}
