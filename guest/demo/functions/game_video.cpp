// game: video set-up and a loop of frames: VIInit, a retrace callback that counts, the render mode configured and
// flushed, GX set up, frames that wait for a retrace and present, then frames that draw and are held at the
// retrace rate by the present alone.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// _rodata: GXNtsc480Int and the status texts.
constexpr uint32_t kRenderMode = 0x80654898;
constexpr uint32_t kVideoConfigured = 0x806548D4;  // "Demo: video configured %ux%u\n"
constexpr uint32_t kWaitingForRetrace = 0x806548F2;  // "Demo: waiting for retrace\n"
// The game knows the frames it handed to VI, not what the host window showed: the renderer counts its presents.
constexpr uint32_t kVideoDone = 0x8065490D;  // "Demo: %u frames submitted, retrace callback %s\n"
constexpr uint32_t kKeptUp = 0x8065493D;  // "kept up"
constexpr uint32_t kFellBehind = 0x80654945;  // "fell behind"
constexpr uint32_t kRemoteStatus = 0x80654954;  // "Demo: remote %u samples, hold 0x%04X\n"
constexpr uint32_t kMotionPlusStatus = 0x80654998;  // "Demo: MotionPlus device %u, %u updates\n"
// BSS: the callback's count, the KPAD read's error and its 16 status records (the device type at 92 of each); the
// external frame buffer.
constexpr uint32_t kRetraceCallbacks = 0x80580000;
constexpr uint32_t kKpadError = 0x80580004;
constexpr uint32_t kKpadStatus = 0x80581000;
constexpr uint32_t kKpadDeviceType = 92;
// The KPAD MotionPlus work block's count of updates.
constexpr uint32_t kMotionPlusUpdates = 3480;
constexpr uint32_t kReportEvery = 5;
constexpr uint32_t kXfb = 0x81000000;
// The game VI library's retrace count.
constexpr uint32_t kViRetraceCount = 0x806F48D4;
constexpr uint32_t kWaitedFrames = 20;
constexpr uint32_t kPacedFrames = 40;
}  // namespace

// Demo_VideoLoop: returns the frame count, plus 0x100 when each waited frame had a retrace callback and the
// callback never counted more retraces than the VI library did.
void func_80007200(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-32(r1) ; mflr r0 ; stw r0,36(r1) ; stw r31,28(r1) ; stw r30,24(r1)
  PpcStoreDirect<uint32_t>(r1 - 32, r1);
  r1 -= 32;
  PpcStoreDirect<uint32_t>(r1 + 36, ctx->lr);
  PpcStoreDirect<uint32_t>(r1 + 28, ctx->r[31]);
  PpcStoreDirect<uint32_t>(r1 + 24, ctx->r[30]);
  ctx->r[1] = r1;
  // bl VIInit ; li r0,0 ; stw r0,retraceCallbacks ; bl VISetPreRetraceCallback(Demo_RetraceCallback)
  Call(ctx, 0x80007224, &InvokeDirectCpu<0x80056BA0>);
  PpcStoreDirect<uint32_t>(kRetraceCallbacks, 0);
  ctx->r[3] = 0x80007280;
  Call(ctx, 0x80007234, &InvokeDirectCpu<0x800567E0>);
  // bl VIConfigure(&GXNtsc480Int) ; bl VISetNextFrameBuffer(xfb) ; bl VIFlush
  ctx->r[3] = kRenderMode;
  Call(ctx, 0x80007240, &InvokeDirectCpu<0x80057680>);
  ctx->r[3] = kXfb;
  Call(ctx, 0x8000724C, &InvokeDirectCpu<0x800581D0>);
  Call(ctx, 0x80007250, &InvokeDirectCpu<0x800580B0>);
  // bl Demo_GxSetup
  ctx->lr = 0x80007254;
  func_80008800(ctx);
  // OSReport("Demo: video configured %ux%u\n", mode->fbWidth, mode->xfbHeight)
  const uint32_t fbWidth = PpcLoad<uint16_t>(kRenderMode + 4);
  const uint32_t xfbHeight = PpcLoad<uint16_t>(kRenderMode + 8);
  OsReport(ctx, kVideoConfigured, fbWidth, xfbHeight, 0x80007264);
  // KPAD::EnableMotionPlus(0, 1)
  ctx->r[3] = 0;
  ctx->r[4] = 1;
  ctx->lr = 0x8000726C;
  func_800CE0C0(ctx);
  uint32_t r31 = 0;
  for (; r31 < kWaitedFrames; ++r31) {
    ctx->r[31] = r31;
    OsReport(ctx, kWaitingForRetrace, 0, 0, 0x80007270);
    Call(ctx, 0x80007274, &InvokeDirectCpu<0x800570F0>);
    // KPADReadEx(0, status, 16, &error); every fifth frame OSReport(remoteStatus, n, status[0].hold)
    ctx->r[3] = 0;
    ctx->r[4] = kKpadStatus;
    ctx->r[5] = 16;
    ctx->r[6] = kKpadError;
    Call(ctx, 0x80007278, &InvokeDirectCpu<0x800CB890>);
    // every fifth frame also OSReport(motionPlusStatus, status[0].devType, the channel's update count)
    if (r31 % kReportEvery == 0) {
      OsReport(ctx, kRemoteStatus, ctx->r[3], PpcLoad<uint32_t>(kKpadStatus), 0x80007278);
      const uint32_t block = PpcLoad<uint32_t>(ctx->r[13] - 15184);
      OsReport(ctx, kMotionPlusStatus, PpcLoad<uint8_t>(kKpadStatus + kKpadDeviceType),
               PpcLoad<uint32_t>(block + kMotionPlusUpdates), 0x80007278);
    }
    GxCopyDisp(ctx, kXfb, 0x8000727C);
  }
  for (; r31 < kWaitedFrames + kPacedFrames; ++r31) {
    ctx->r[31] = r31;
    // mr r3,r31 ; bl Demo_GxDrawFrame
    ctx->r[3] = r31;
    ctx->lr = 0x80007288;
    func_80008880(ctx);
    GxCopyDisp(ctx, kXfb, 0x8000728C);
  }
  // A host stall may fold several retraces into one callback, so only one callback per waited frame is required.
  // lwz r30,retraceCallbacks ; lwz r4,VI retrace count ; cmplw r30,r4 ; bgt behind ; cmplwi r30,20 ; blt behind
  const uint32_t r30 = PpcLoad<uint32_t>(kRetraceCallbacks);
  const bool keptUp = r30 <= PpcLoad<uint32_t>(kViRetraceCount) && r30 >= kWaitedFrames;
  ctx->r[30] = r30;
  OsReport(ctx, kVideoDone, r31, keptUp ? kKeptUp : kFellBehind, 0x800072A8);
  // r3 = frames + (keptUp ? 0x100 : 0) ; restore r30, r31 and lr ; addi r1,r1,32 ; blr
  ctx->r[3] = r31 + (keptUp ? 0x100 : 0);
  ctx->r[30] = PpcLoad<uint32_t>(r1 + 24);
  ctx->r[31] = PpcLoad<uint32_t>(r1 + 28);
  ctx->lr = PpcLoad<uint32_t>(r1 + 36);
  ctx->r[1] = r1 + 32;
}

// Demo_RetraceCallback(retraceCount): counts the retraces it sees.
void func_80007280(CpuContext* ctx) {
  // lwz r4,retraceCallbacks ; addi r4,r4,1 ; stw r4,retraceCallbacks ; blr
  const uint32_t r4 = PpcLoad<uint32_t>(kRetraceCallbacks) + 1;
  PpcStoreDirect<uint32_t>(kRetraceCallbacks, r4);
  ctx->r[4] = r4;
}
