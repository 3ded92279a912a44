// GX initialisation, the FIFO objects and the guest library's state the remaining translated GX code reads.
// Guest thread only.
#pragma once

#include <cstdint>

extern "C" {
// Returns the FIFO object's guest address, 0x8070C490.
uint32_t GX__Init_80031de0(uint32_t base, uint32_t size);
void __GX__FifoInit_80033710();
void GX__InitFifoBase_80032d10(uint32_t fifo, uint32_t base, uint32_t size);
void GX__SetCPUFifo_80032ea0(uint32_t fifo);
void GX__SetGPFifo_80033080(uint32_t fifo);
void __GX__SaveFifo_80033310(uint32_t fifo);
void GX__GetCPUFifo_80033470(uint32_t destination);
void __GX__PEInit_800354e0();
void __GX__SetSUTexRegs_80037c00();
void __GX__FlushTextureState_80038550();
void GX__ClearBoundingBox_80036650();
void __GX__InitRevisionBits_80031cb0();
void __GX__SetTmemConfig_80037D70(uint32_t config);
void GX__ResetWriteGatherPipe_80034cb0();
}
