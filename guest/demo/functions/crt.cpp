// crt: the guest entry.
#include "cpu/indirect_dispatch.h"
#include "cpu/translated_code.h"
#include "functions/functions.h"

// __start: adds, calls a callback through a function pointer, selects a case through a jump table, runs the processor
// checks, reads a disc file, runs the thread hand-over and the mutex, message, alarm and timed-sleep exchange, keeps a
// save file on the NAND, talks to the IOS devices, starts the audio, runs the report threads when the NAND asks for
// them, runs the video loop while the AI DMA plays, stops the audio, and returns 42 when the checksum of all the
// results and the constructor marks are as expected (otherwise the checksum with the marks in its top byte).
void func_80006310(CpuContext* ctx) {
  uint32_t r3 = 0, r4 = 0, r30 = 0, r31 = 0;
  // li r3,5 ; li r4,7 ; bl Demo_Add
  r3 = 5;
  r4 = 7;
  ctx->r[3] = r3;
  ctx->r[4] = r4;
  ctx->lr = 0x8000632C;
  func_80006400(ctx);
  r3 = ctx->r[3];
  // mr r31,r3 ; lis r30,0x8000 ; ori r30,r30,0x6480 ; mtctr r30 ; bctrl
  r31 = r3;
  r30 = 0x80006480;
  ctx->r[30] = r30;
  ctx->r[31] = r31;
  ctx->ctr = r30;
  ctx->lr = 0x80006344;
  InvokeIndirectCpu(ctx->ctr, ctx);
  r3 = ctx->r[3];
  // slwi r31,r3,16 ; li r3,1 ; bl Demo_SelectCase
  r31 = r3 << 16;
  ctx->r[31] = r31;
  r3 = 1;
  ctx->r[3] = r3;
  ctx->lr = 0x80006354;
  func_80006500(ctx);
  r3 = ctx->r[3];
  // or r31,r3,r31 ; bl Demo_CpuChecks
  r31 |= r3;
  ctx->r[31] = r31;
  ctx->lr = 0x80006360;
  func_80006600(ctx);
  r3 = ctx->r[3];
  // add r31,r3,r31 ; bl Demo_ReadDisc
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x8000636C;
  func_80006900(ctx);
  r3 = ctx->r[3];
  // add r31,r3,r31 ; bl Demo_ThreadPingPong
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x80006378;
  func_80006B00(ctx);
  r3 = ctx->r[3];
  // add r31,r3,r31 ; bl Demo_SyncAndTimers
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x80006384;
  func_80006D00(ctx);
  r3 = ctx->r[3];
  // add r31,r3,r31 ; bl Demo_NandSave (0 when every step passed)
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x80006390;
  func_80008000(ctx);
  r3 = ctx->r[3];
  // add r31,r3,r31 ; bl Demo_IosFileSystem (0 when every step passed)
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x8000639C;
  func_80007100(ctx);
  r3 = ctx->r[3];
  // add r31,r3,r31 ; bl Demo_IosDevices (0 when every step passed)
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x800063A8;
  func_80007180(ctx);
  r3 = ctx->r[3] << 16;
  // slwi r3,r3,16 ; add r31,r3,r31 ; bl Demo_AudioStart (0 when the DSP answered)
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x800063B4;
  func_80007300(ctx);
  r3 = ctx->r[3];
  // add r31,r3,r31 ; bl Demo_LoopbackEcho (0 when every step passed or there is no server)
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x800063C0;
  func_80007C00(ctx);
  r3 = ctx->r[3] << 24;
  // slwi r3,r3,24 ; add r31,r3,r31 ; bl Demo_ReportThreads ; bl Demo_VideoLoop
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x800063CC;
  func_80007A80(ctx);
  ctx->lr = 0x800063D0;
  func_80007200(ctx);
  r3 = ctx->r[3];
  // add r31,r3,r31 ; bl Demo_AudioStop (0 when enough blocks played)
  r31 += r3;
  ctx->r[31] = r31;
  ctx->lr = 0x800063DC;
  func_80007440(ctx);
  r3 = ctx->r[3];
  // add r3,r3,r31 ; lis r4,g_ctorMarks@ha ; lwz r4,g_ctorMarks@l(r4)
  r3 += r31;
  r4 = PpcLoad<uint32_t>(0x8068CFE4);
  // cmplwi r3,0x0bac (checksum 0x37630bac: sixty frames) ; cmplwi r4,7 ; bne fail ; li r3,42 ; blr
  if (r3 == 0x37630bac && r4 == 7) {
    r3 = 42;
  } else {
    // fail: rlwimi r3,r4,24,0,7 ; blr
    r3 = (r3 & 0x00FFFFFF) | (r4 << 24);
  }
  ctx->r[3] = r3;
  ctx->r[4] = r4;
}
