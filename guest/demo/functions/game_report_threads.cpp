// game: when the NAND names a line count, two worker threads take turns printing that many report lines each, every
// eighth of them a warning.
#include <algorithm>

#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// The block of the report threads in the demo's BSS.
constexpr uint32_t kThreadA = 0x805B0000;
constexpr uint32_t kThreadB = 0x805B0400;
constexpr uint32_t kWorkerA = 0x805B0800;  // worker blocks of Demo_WorkerThread
constexpr uint32_t kWorkerB = 0x805B0820;
constexpr uint32_t kQueueA = 0x805B0840;
constexpr uint32_t kQueueB = 0x805B0848;
constexpr uint32_t kDoneQueue = 0x805B0850;
constexpr uint32_t kDoneCount = 0x805B0860;
constexpr uint32_t kLineCount = 0x805B0864;
constexpr uint32_t kTrace = 0x805B0868;
constexpr uint32_t kFormats = 0x805B0870;  // {plain, warning}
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
  // bl Demo_ReadOptionalNandFile(linesFile, lineCount, 4) ; cmpwi r3,0 ; blt done
  StoreText(kStrings, kLinesFile);
  ctx->r[3] = kStrings;
  ctx->r[4] = kLineCount;
  ctx->r[5] = 4;
  Call(ctx, 0x80007A98, &func_80007A00);
  if (static_cast<int32_t>(ctx->r[3]) >= 0) {
    const uint32_t lines = std::min(PpcLoad<uint32_t>(kLineCount), kMostLines);
    StoreText(kStrings + 0x40, "Demo: report thread %u line %u\n");
    StoreText(kStrings + 0x80, "Demo: report thread %u line %u Warning: a sample warning\n");
    StoreWords(kFormats, {kStrings + 0x40, kStrings + 0x80});
    StoreWords(kQueueA, {0, 0, 0, 0, 0, 0});
    StoreWords(kDoneCount, {0});
    StoreWords(kWorkerA, {1, kQueueA, kQueueB, lines, kTrace, kDoneCount, kDoneQueue, kFormats});
    StoreWords(kWorkerB, {2, kQueueB, kQueueA, lines, kTrace, kDoneCount, kDoneQueue, kFormats});
    OsCreateThread(ctx, kThreadA, 0x80006C00, kWorkerA, kStackTopA, kStackSize, kThreadPriority, 0x80007AC0);
    OsCreateThread(ctx, kThreadB, 0x80006C00, kWorkerB, kStackTopB, kStackSize, kThreadPriority, 0x80007AC8);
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
