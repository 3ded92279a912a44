// Replacements of the game's VI library: configuration and frame buffers staged until VIFlush and applied at the
// next retrace, retrace callbacks, and queries answered from the VI state. Raw forms: arguments from r3, results
// in r3. Guest thread only.
#pragma once

#include <cstdint>

struct CpuContext;

extern "C" {
void VIInit_HLE_80056ba0(CpuContext* ctx);
void __VIInit_HLE_800569a0(CpuContext* ctx);
void VIInit_caseD_0_HLE_80057034(CpuContext* ctx);
void VIInit_caseD_1_HLE_8005703c(CpuContext* ctx);
void VIInit_caseD_2_HLE_80057044(CpuContext* ctx);
// r3 = callback; r3 = the previous one.
void VISetPreRetraceCallback_HLE_800567e0(CpuContext* ctx);
void VISetPostRetraceCallback_HLE_80056830(CpuContext* ctx);
void VIGetDTVStatus_HLE_80058430(CpuContext* ctx);
// r3 = GXRenderModeObj; a pointer to fewer than 57 mapped bytes is refused with a message.
void VIConfigure_HLE_80057680(CpuContext* ctx);
void VIFlush_HLE_800580b0(CpuContext* ctx);
// r3 = the frame buffer to show from the first retrace after the next flush.
void VISetNextFrameBuffer_HLE_800581d0(CpuContext* ctx);
void VIGetNextFrameBuffer_HLE_80058240(CpuContext* ctx);
// r3 = blank the output (non-zero) from the first retrace after the next flush.
void VISetBlack_HLE_80058250(CpuContext* ctx);
void VIGetRetraceCount_HLE_800582d0(CpuContext* ctx);
void VIGetCurrentLine_HLE_800582e0(CpuContext* ctx);
// Returns after the next retrace.
void VIWaitForRetrace_HLE_800570f0(CpuContext* ctx);
}
