// The native task-thread loop.
#include "hle/egg/task_thread.h"

#include <cstdint>
#include <cstdio>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
using namespace TaskThreadGuest;

namespace ThreadObject {
// Runs a guest task thread natively: each pass receives a job through a guest call, runs its
// function, calls the callback, sends the reply and clears the record. Guest routines take their
// arguments from r3 upwards and leave a result in r3, so register writes lead up to the calls. The
// movie prepare job is recognised by its function address and runs as native code, which itself
// calls guest routines for the individual steps.
constexpr uint32_t kQueue = 0x0C;
constexpr uint32_t kCurrentJob = 0x48;
constexpr uint32_t kReplyQueue = 0x54;
// Counted from kQueue: 0x0C + 76 = 0x58, just past the word at kReplyQueue.
constexpr uint32_t kCheckedBytes = 76;
}  // namespace ThreadObject

namespace Job {
constexpr uint32_t kFunction = 0x00;
constexpr uint32_t kArgument = 0x04;
constexpr uint32_t kReply = 0x08;
constexpr uint32_t kCleared0 = 0x0C;
constexpr uint32_t kCleared1 = 0x10;
constexpr uint32_t kCallback = 0x14;
constexpr uint32_t kBytes = 24;
}  // namespace Job

namespace Movie {
constexpr uint32_t kOpenArgument = 0x10;
constexpr uint32_t kSource = 0x1C;
constexpr uint32_t kHandle = 0x20;
constexpr uint32_t kStream = 0x24;
constexpr uint32_t kAttemptArgument = 0x28;
constexpr uint32_t kTableIndex = 0xA8;
constexpr uint32_t kPrepared = 0xAC;
constexpr uint32_t kBytes = 0xB0;
}  // namespace Movie

constexpr uint32_t kScratchBytes = 32;

void Call(uint32_t guestAddr, CpuContext* ctx) {
  CpuContextScope scope(ctx);
  InvokeIndirectCpu(guestAddr, ctx);
}

// Not null, and the queue area neither wraps past the top of the address space nor leaves guest memory. The
// physical mirror of MEM1 lies at 0, so a null or wrapping object would run the loop on the OS globals there.
bool ThreadObjectUsable(uint32_t thread) {
  return thread != 0 && thread <= UINT32_MAX - ThreadObject::kQueue &&
         Memory::Contains(thread + ThreadObject::kQueue, ThreadObject::kCheckedBytes);
}

// Every word of the record the sequence reads or writes, so none of them wraps or faults halfway through.
bool MovieUsable(uint32_t movie) { return movie != 0 && Memory::Contains(movie, Movie::kBytes); }

bool WordIsSet(uint32_t address) { return Memory::Contains(address, 4) && Memory::Read32(address) != 0; }

// Both registers are loaded again for each attempt, since guest calls made in between may have
// changed them.
uint32_t AttemptPrepare(uint32_t movie, CpuContext* ctx) {
  ctx->r[3] = movie + Movie::kAttemptArgument;
  ctx->r[4] = 0;
  Call(kMoviePrepareAttempt, ctx);
  return ctx->r[3];
}
}  // namespace

void RunMovieManagerPrepareAsync(uint32_t movie, CpuContext* ctx) {
  // An unusable or already prepared record returns at once, with r3 left as it was.
  if (!MovieUsable(movie) || Memory::Read32(movie + Movie::kPrepared) != 0) return;
  uint32_t ok = AttemptPrepare(movie, ctx);
  if (ok == 0) {
    // kPrepared is read again because the attempt ran guest code that may have set it. Recovery
    // also needs both global words to be nonzero.
    if (Memory::Read32(movie + Movie::kPrepared) == 0 && WordIsSet(kMovieStateWord) && WordIsSet(kMovieRetryWord)) {
      Call(kMovieRecover, ctx);
      Call(kMovieRecoverFinish, ctx);
      // If the recovery routines left the retry word set, it is zeroed here together with the four
      // bytes after it.
      if (Memory::Contains(kMovieRetryWord, 8) && Memory::Read32(kMovieRetryWord) != 0) {
        Memory::Write32(kMovieRetryWord, 0);
        for (uint32_t i = 4; i < 8; ++i) Memory::Write8(kMovieRetryWord + i, 0);
      }
      ok = AttemptPrepare(movie, ctx);
    }
    // kPrepared is not set on this path, so a later job can try again.
    if (ok == 0) {
      ctx->r[3] = 0;
      return;
    }
  }
  ctx->r[3] = movie + Movie::kOpenArgument;
  Call(kMovieOpen, ctx);
  // r3 is not reloaded: the result of kMovieOpen is the argument of this call, whose own result
  // becomes the handle.
  Call(kMovieOpenResult, ctx);
  Memory::Write32(movie + Movie::kHandle, ctx->r[3]);
  Memory::Write32(movie + Movie::kStream, 0);
  ctx->r[3] = Memory::Read32(movie + Movie::kSource);
  Call(kMovieSetSource, ctx);
  ctx->r[3] = Memory::Read32(movie + Movie::kStream);
  ctx->r[4] = Memory::Read32(kMovieTable + 4 * Memory::Read32(movie + Movie::kTableIndex));
  ctx->r[5] = 0;
  Call(kMovieStart, ctx);
  if (ctx->r[3] != 0) Memory::Write32(movie + Movie::kPrepared, 1);
}

extern "C" void TaskThread_run_HLE_801c2be4(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const uint32_t thread = ctx->r[3];
  if (!ThreadObjectUsable(thread)) return;
  ctx->gqr[2] = 0x00040004;
  ctx->gqr[3] = 0x00050005;
  ctx->gqr[4] = 0x00060006;
  ctx->gqr[5] = 0x00070007;
  for (;;) {
    // Recomputed from r1 on each pass. The subtraction wraps for a very small r1, so the test
    // below looks at r1 before scratch is used.
    const uint32_t scratch = ctx->r[1] - kScratchBytes;
    if (ctx->r[1] <= kScratchBytes || !Memory::Contains(scratch, 4)) {
      std::fprintf(stderr, "[hle] TaskThread_run: invalid guest stack scratch for task thread 0x%x\n", thread);
      return;
    }
    ctx->r[3] = thread + ThreadObject::kQueue;
    ctx->r[4] = scratch;
    ctx->r[5] = 1;
    Call(kReceiveMessage, ctx);
    const uint32_t job = Memory::Read32(scratch);
    Memory::Write32(thread + ThreadObject::kCurrentJob, job);
    // A null or unmapped job is dropped without a callback or a reply, and the loop waits for the
    // next one.
    if (job == 0 || !Memory::Contains(job, Job::kBytes)) {
      Memory::Write32(thread + ThreadObject::kCurrentJob, 0);
      continue;
    }
    // Copied before the function runs, so a job that alters its own record does not change the
    // callback or the reply used below.
    const uint32_t function = Memory::Read32(job + Job::kFunction);
    const uint32_t argument = Memory::Read32(job + Job::kArgument);
    const uint32_t reply = Memory::Read32(job + Job::kReply);
    const uint32_t callback = Memory::Read32(job + Job::kCallback);
    if (function == kMoviePrepareJob) {
      RunMovieManagerPrepareAsync(argument, ctx);
    } else if (function != 0) {
      ctx->r[3] = argument;
      Call(function, ctx);
    }
    // Read again because the function may have changed it: zero skips the callback, and another
    // job supplies its own argument.
    const uint32_t current = Memory::Read32(thread + ThreadObject::kCurrentJob);
    if (callback != 0 && current != 0) {
      ctx->r[3] = Memory::Read32(current + Job::kArgument);
      Call(callback, ctx);
    }
    const uint32_t replyQueue = thread + ThreadObject::kReplyQueue;
    // This word holds the address of a queue, whereas kQueue is the place of the queue itself.
    // Zero means no reply is sent.
    if (Memory::Contains(replyQueue, 4) && Memory::Read32(replyQueue) != 0) {
      ctx->r[3] = Memory::Read32(replyQueue);
      ctx->r[4] = reply;
      ctx->r[5] = 0;
      Call(kSendMessage, ctx);
    }
    // Clears the job that was received, even if the thread object names another by now. kArgument
    // and kReply keep their values.
    for (const uint32_t field : {Job::kFunction, Job::kCleared0, Job::kCleared1, Job::kCallback}) {
      Memory::Write32(job + field, 0);
    }
    Memory::Write32(thread + ThreadObject::kCurrentJob, 0);
  }
}
