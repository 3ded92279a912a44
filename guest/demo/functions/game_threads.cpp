// game: two worker threads that hand control back and forth through sleep and wakeup, each round appending to a
// trace and, when their block names report formats, printing a line.
#include "cpu/translated_code.h"
#include "functions/demo_support.h"
#include "functions/functions.h"

using namespace DemoSupport;

namespace {
// The demo's thread block in its BSS.
constexpr uint32_t kThreadA = 0x80520000;
constexpr uint32_t kThreadB = 0x80520400;
constexpr uint32_t kWorkerA = 0x80520800;  // a worker block (see Demo_WorkerThread)
constexpr uint32_t kWorkerB = 0x80520820;
constexpr uint32_t kQueueA = 0x80520840;
constexpr uint32_t kQueueB = 0x80520848;
constexpr uint32_t kDoneQueue = 0x80520850;
constexpr uint32_t kSequence = 0x80520860;
constexpr uint32_t kDoneCount = 0x80520864;
constexpr uint32_t kStackTopA = 0x80530000;
constexpr uint32_t kStackTopB = 0x80538000;
constexpr uint32_t kStackSize = 0x4000;
constexpr uint32_t kWorkerPriority = 12;
constexpr uint32_t kRounds = 3;
}  // namespace

// Demo_ThreadPingPong: sets up interrupts and threads, runs two workers to their end and returns their trace.
void func_80006B00(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1)
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  ctx->r[1] = r1;
  // bl __OSInterruptInit ; bl __OSThreadInit ; bl OSEnableInterrupts
  ctx->lr = 0x80006B14;
  InvokeDirectCpu<0x8004AFB0>(ctx);
  ctx->lr = 0x80006B18;
  InvokeDirectCpu<0x8004DA20>(ctx);
  ctx->lr = 0x80006B1C;
  InvokeDirectCpu<0x8004AF30>(ctx);
  // the shared trace, the wait queues and the two worker blocks
  PpcStoreDirect<uint32_t>(kSequence, 0);
  PpcStoreDirect<uint32_t>(kDoneCount, 0);
  for (uint32_t q = kQueueA; q < kQueueA + 24; q += 4) PpcStoreDirect<uint32_t>(q, 0);
  StoreWords(kWorkerA, {1, kQueueA, kQueueB, kRounds, kSequence, kDoneCount, kDoneQueue, 0});
  StoreWords(kWorkerB, {2, kQueueB, kQueueA, kRounds, kSequence, kDoneCount, kDoneQueue, 0});
  // OSCreateThread(thread, Demo_WorkerThread, worker, stackTop, kStackSize, kWorkerPriority, 0)
  OsCreateThread(ctx, kThreadA, 0x80006C00, kWorkerA, kStackTopA, kStackSize, kWorkerPriority, 0x80006B60);
  OsCreateThread(ctx, kThreadB, 0x80006C00, kWorkerB, kStackTopB, kStackSize, kWorkerPriority, 0x80006B80);
  // bl OSResumeThread(A) ; bl OSResumeThread(B): each is more urgent than the boot thread and runs at once
  ctx->r[3] = kThreadA;
  ctx->lr = 0x80006B88;
  InvokeDirectCpu<0x8004E9F0>(ctx);
  ctx->r[3] = kThreadB;
  ctx->lr = 0x80006B90;
  InvokeDirectCpu<0x8004E9F0>(ctx);
  // while (done < 2) OSSleepThread(&doneQueue)
  while (PpcLoad<uint32_t>(kDoneCount) < 2) OsSleepThread(ctx, kDoneQueue, 0x80006BA0);
  // r3 = (done << 16) + trace ; lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  r1 = ctx->r[1];
  ctx->r[3] = (PpcLoad<uint32_t>(kDoneCount) << 16) + PpcLoad<uint32_t>(kSequence);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}

// Demo_WorkerThread(worker): its rounds of appending its id to the trace (and, when the block names report formats,
// printing a report line, every eighth round the warning one), waking the peer and sleeping; then counts itself
// done, wakes the boot thread and the peer, and returns. The block: {id, own queue, peer queue, rounds, trace word,
// done count, done queue, formats {plain, warning} or 0}.
void func_80006C00(CpuContext* ctx) {
  uint32_t r1 = ctx->r[1];
  const uint32_t r31 = ctx->r[3];
  // stwu r1,-16(r1) ; mflr r0 ; stw r0,20(r1) ; stw r31,12(r1) ; mr r31,r3
  PpcStoreDirect<uint32_t>(r1 - 16, r1);
  r1 -= 16;
  PpcStoreDirect<uint32_t>(r1 + 20, ctx->lr);
  PpcStoreDirect<uint32_t>(r1 + 12, ctx->r[31]);
  ctx->r[1] = r1;
  ctx->r[31] = r31;
  for (uint32_t round = 0; round < PpcLoad<uint32_t>(r31 + 12); ++round) {
    // lwz r4,0(r31) ; lwz r6,16(r31) ; lwz r5,0(r6) ; slwi r5,r5,2 ; add r5,r5,r4 ; stw r5,0(r6)
    const uint32_t trace = PpcLoad<uint32_t>(r31 + 16);
    PpcStoreDirect<uint32_t>(trace, (PpcLoad<uint32_t>(trace) << 2) + PpcLoad<uint32_t>(r31));
    // lwz r6,28(r31) ; cmpwi r6,0 ; beq 1f ; OSReport(formats[round % 8 == 7], id, round)
    if (const uint32_t formats = PpcLoad<uint32_t>(r31 + 28); formats != 0) {
      OsReport(ctx, PpcLoad<uint32_t>(formats + (round % 8 == 7 ? 4 : 0)), PpcLoad<uint32_t>(r31), round, 0x80006C3C);
    }
    OsWakeupThread(ctx, PpcLoad<uint32_t>(r31 + 8), 0x80006C40);
    OsSleepThread(ctx, PpcLoad<uint32_t>(r31 + 4), 0x80006C4C);
  }
  const uint32_t done = PpcLoad<uint32_t>(r31 + 20);
  PpcStoreDirect<uint32_t>(done, PpcLoad<uint32_t>(done) + 1);
  OsWakeupThread(ctx, PpcLoad<uint32_t>(r31 + 24), 0x80006C64);
  OsWakeupThread(ctx, PpcLoad<uint32_t>(r31 + 8), 0x80006C70);
  // lwz r31,12(r1) ; lwz r0,20(r1) ; mtlr r0 ; addi r1,r1,16 ; blr
  ctx->r[31] = PpcLoad<uint32_t>(r1 + 12);
  ctx->lr = PpcLoad<uint32_t>(r1 + 20);
  ctx->r[1] = r1 + 16;
}
