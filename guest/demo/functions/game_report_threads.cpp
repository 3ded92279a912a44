// game: when the NAND names a line count, two threads take turns printing that many report lines each, every
// eighth of them a warning.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// The block of the report threads in the demo's BSS.
constexpr uint32_t kThreadA = 0x805B0000;
constexpr uint32_t kThreadB = 0x805B0400;
constexpr uint32_t kWorkerA = 0x805B0800;  // {id, own queue, peer queue}
constexpr uint32_t kWorkerB = 0x805B0820;
constexpr uint32_t kQueueA = 0x805B0840;
constexpr uint32_t kQueueB = 0x805B0848;
constexpr uint32_t kDoneQueue = 0x805B0850;
constexpr uint32_t kDoneCount = 0x805B0860;
constexpr uint32_t kLineCount = 0x805B0864;
constexpr uint32_t kStrings = 0x805B0900;  // the file's path, then the two formats, 0x40 apart
constexpr uint32_t kStackTopA = 0x805B8000;
constexpr uint32_t kStackTopB = 0x805BC000;
constexpr uint32_t kStackSize = 0x3000;
constexpr uint32_t kThreadPriority = 12;
constexpr uint32_t kMostLines = 0x10000;
constexpr char kLinesFile[] = "/shared2/demo/report_lines.bin";
}  // namespace

// Demo_ReportThreads: reads the line count from the NAND (no file: nothing to do), runs the two report threads to
// their end.
void func_80007A80(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  StoreText(kStrings, kLinesFile);
  ctx->r[3] = kStrings;
  Call(ctx, 0x80007A98, &func_80007A00);
  if (ctx->r[3] != 0) {
    const uint32_t file = IosOpen(ctx, kStrings, 1, 0x80007AA0);
    PpcStoreDirect<uint32_t>(kLineCount, 0);
    IosRead(ctx, file, kLineCount, 4, 0x80007AA8);
    IosClose(ctx, file, 0x80007AB0);
    if (PpcLoad<uint32_t>(kLineCount) > kMostLines) PpcStoreDirect<uint32_t>(kLineCount, kMostLines);
    StoreText(kStrings + 0x40, "Demo: report thread %u line %u\n");
    StoreText(kStrings + 0x80, "Demo: report thread %u line %u Warning: a sample warning\n");
    PpcStoreDirect<uint32_t>(kDoneCount, 0);
    for (uint32_t q = kQueueA; q < kQueueA + 24; q += 4) PpcStoreDirect<uint32_t>(q, 0);
    PpcStoreDirect<uint32_t>(kWorkerA + 0, 1);
    PpcStoreDirect<uint32_t>(kWorkerA + 4, kQueueA);
    PpcStoreDirect<uint32_t>(kWorkerA + 8, kQueueB);
    PpcStoreDirect<uint32_t>(kWorkerB + 0, 2);
    PpcStoreDirect<uint32_t>(kWorkerB + 4, kQueueB);
    PpcStoreDirect<uint32_t>(kWorkerB + 8, kQueueA);
    OsCreateThread(ctx, kThreadA, 0x80007B00, kWorkerA, kStackTopA, kStackSize, kThreadPriority, 0x80007AC0);
    OsCreateThread(ctx, kThreadB, 0x80007B00, kWorkerB, kStackTopB, kStackSize, kThreadPriority, 0x80007AC8);
    OsResumeThread(ctx, kThreadA, 0x80007AD0);
    OsResumeThread(ctx, kThreadB, 0x80007AD8);
    // while (done < 2) OSSleepThread(&doneQueue)
    while (PpcLoad<uint32_t>(kDoneCount) < 2) OsSleepThread(ctx, kDoneQueue, 0x80007AE0);
  }
  // lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  r1 = ctx->r[1];
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_ReportThread(worker): prints its lines, waking the peer and sleeping after each; then counts itself done,
// wakes the boot thread and the peer, and returns.
void func_80007B00(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  const uint32_t r31 = ctx->r[3];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1) ; stw r31,12(r1) ; mr r31,r3
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  PpcStoreDirect<uint32_t>(r1 + 12, ctx->r[31]);
  ctx->r[1] = r1;
  ctx->r[31] = r31;
  for (uint32_t line = 0; line < PpcLoad<uint32_t>(kLineCount); ++line) {
    // OSReport(line % 8 == 7 ? warning : plain, id, line)
    const uint32_t format = line % 8 == 7 ? kStrings + 0x80 : kStrings + 0x40;
    OsReport(ctx, format, PpcLoad<uint32_t>(r31), line, 0x80007B40);
    OsWakeupThread(ctx, PpcLoad<uint32_t>(r31 + 8), 0x80007B48);
    OsSleepThread(ctx, PpcLoad<uint32_t>(r31 + 4), 0x80007B50);
  }
  PpcStoreDirect<uint32_t>(kDoneCount, PpcLoad<uint32_t>(kDoneCount) + 1);
  OsWakeupThread(ctx, kDoneQueue, 0x80007B64);
  OsWakeupThread(ctx, PpcLoad<uint32_t>(r31 + 8), 0x80007B70);
  // lwz r31,12(r1) ; lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->r[31] = PpcLoad<uint32_t>(r1 + 12);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
