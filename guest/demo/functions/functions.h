// Translated guest functions of the demo guest.
#pragma once

#include <cstdint>

#include "cpu/cpu_context.h"

void func_80006310(CpuContext* ctx);  // __start
void func_80006400(CpuContext* ctx);  // Demo_Add
void func_80006480(CpuContext* ctx);  // Demo_TripleCallback
void func_80006500(CpuContext* ctx);  // Demo_SelectCase
void func_80006540(CpuContext* ctx);  // Demo_SelectCase case 0
void func_80006560(CpuContext* ctx);  // Demo_SelectCase case 1
void func_80006600(CpuContext* ctx);  // Demo_CpuChecks
void func_80006700(CpuContext* ctx);  // Demo_DoubleWithSavedF31 (keeps FPR31)
void func_80006740(CpuContext* ctx);  // Demo_ClampByte
uint32_t func_80006740_statefree(uint32_t r3);
void func_80006780(CpuContext* ctx);  // Demo_QuantizeRoundTrip
void func_800067C0(CpuContext* ctx);  // Demo_EnterFlushMode
void func_80006800(CpuContext* ctx);  // Demo_AtomicCounter
void func_80006900(CpuContext* ctx);  // Demo_ReadDisc
void func_80006A00(CpuContext* ctx);  // Demo_FindNumbersEntry
void func_80006A80(CpuContext* ctx);  // Demo_ReadDone
void func_80006B00(CpuContext* ctx);  // Demo_ThreadPingPong
void func_80006C00(CpuContext* ctx);  // Demo_WorkerThread
void func_80006D00(CpuContext* ctx);  // Demo_SyncAndTimers
void func_80006E00(CpuContext* ctx);  // Demo_LowThread
void func_80006E80(CpuContext* ctx);  // Demo_HighThread
void func_80006F00(CpuContext* ctx);  // Demo_AlarmFired
void func_80006F40(CpuContext* ctx);  // Demo_PeriodicTick
void func_80007000(CpuContext* ctx);  // __sinit_heap
void func_80007040(CpuContext* ctx);  // __sinit_audio
void func_80007080(CpuContext* ctx);  // __sinit_input
void func_800070C0(CpuContext* ctx);  // __sinit_debug (faults)
void func_80007100(CpuContext* ctx);  // Demo_IosFileSystem
void func_80007180(CpuContext* ctx);  // Demo_IosDevices
void func_80007200(CpuContext* ctx);  // Demo_VideoLoop
void func_80007280(CpuContext* ctx);  // Demo_RetraceCallback
void func_80007300(CpuContext* ctx);  // Demo_AudioStart
void func_80007380(CpuContext* ctx);  // Demo_AiDmaCallback
void func_80007400(CpuContext* ctx);  // Demo_SendAxList
void func_80007440(CpuContext* ctx);  // Demo_AudioStop
void func_80007900(CpuContext* ctx);  // Demo_ReverbStart
void func_80007A00(CpuContext* ctx);  // Demo_ReadOptionalNandFile
void func_80007A80(CpuContext* ctx);  // Demo_ReportThreads
void func_80007480(CpuContext* ctx);  // Demo_MakeVoices
void func_80007500(CpuContext* ctx);  // Demo_InitVoice
void func_80007C00(CpuContext* ctx);  // Demo_LoopbackEcho
void func_80007E00(CpuContext* ctx);  // Demo_SslAnswer
void func_80008000(CpuContext* ctx);  // Demo_NandSave
void func_80008300(CpuContext* ctx);  // Demo_NandCommandDone
void func_80008800(CpuContext* ctx);  // Demo_GxSetup
void func_80008880(CpuContext* ctx);  // Demo_GxDrawFrame
void func_80008A00(CpuContext* ctx);  // Demo_GxSetupShading
void func_80009000(CpuContext* ctx);  // Demo_GxTexturedFrame
void func_80009100(CpuContext* ctx);  // Demo_GxBuildTextures
void func_80009200(CpuContext* ctx);  // Demo_GxRepaintTexture
void func_80009280(CpuContext* ctx);  // Demo_GxSetupTexturing
void func_80009300(CpuContext* ctx);  // Demo_GxDrawTexturedQuad
void func_80009400(CpuContext* ctx);  // Demo_DlRecordSquare
void func_80009500(CpuContext* ctx);  // Demo_DlSceneDrawFrame
void func_80009800(CpuContext* ctx);  // Demo_CopySceneFrame
void func_80009980(CpuContext* ctx);  // Demo_CopyEdgeToMemory
void func_80009A00(CpuContext* ctx);  // Demo_ReportCopyBytes
void func_80009B00(CpuContext* ctx);  // Demo_GxSetupColourDraws
void func_80009C00(CpuContext* ctx);  // Demo_CopyLargeAndReadBack
void func_80044F50(CpuContext* ctx);  // InsertAlarm
void func_80046A20(CpuContext* ctx);  // OS::SaveContext
void func_80046C20(CpuContext* ctx);  // OS::InitContext
void func_8004D9A0(CpuContext* ctx);  // DefaultSwitchThreadCallback
void func_8004DA20(CpuContext* ctx);  // __OSThreadInit
void func_8004F2D0(CpuContext* ctx);  // OS::__TimeToSystemTime
void func_80063A10(CpuContext* ctx);  // AXRegisterAuxACallback
void func_80063A40(CpuContext* ctx);  // __AXProcessAuxA
void func_80068E80(CpuContext* ctx);  // AXFXReverbStdExpInit
void func_800691B0(CpuContext* ctx);  // AXFXReverbStdExpCallback
void func_800640E0(CpuContext* ctx);  // __AXDSPDoneCallback
void func_800CE0C0(CpuContext* ctx);  // KPAD::EnableMotionPlus
void func_800CE180(CpuContext* ctx);  // KPAD::ResetMotionPlus
void func_800CFCB0(CpuContext* ctx);  // KPAD::UpdateMotionPlus

// Bound at build time: the runtime's PPCMfhid2 serves guest 0x8006C0F0 as a base translation.
extern "C" void PPCMfhid2_HLE_8006c0f0(CpuContext* ctx);
