// Parking a guest thread on a deferred request.
#include "hle/ios/ios_park.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "cpu/cpu_context.h"
#include "hle/ios/ios_guest_io.h"
#include "hle/os/sleep_wakeup.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Lets a guest thread wait for a request that a device finishes later. RunParkableNetworkRequest
// builds a wait-queue frame below the caller's stack, hands its queue to the start function and,
// if the request is deferred, enters AwaitResult. That loop alternates between sleeping on the
// queue, settling completions and host sleeps of this length until the token's result turns up.
constexpr auto kHostRetryDelay = std::chrono::milliseconds(1);

// Sleeps on the frame's queue (when there is one) until the result under token is stored; −101 when the layer
// lost it or the host waits passed the limit.
int32_t AwaitResult(CpuContext* ctx, const IosDeferral& deferral, const IosWaitQueueFrame& frame, uint64_t token) {
  int32_t value = kIosInvalid;
  std::chrono::steady_clock::duration hostWaited{0};
  for (;;) {
    if (frame.valid) {
      // The stack pointer moves below the frame while the thread sleeps, so that nothing pushed
      // meanwhile overwrites the queue.
      ctx->r[1] = frame.frameSp;
      ctx->r[3] = frame.queue;
      OSSleepThread_HLE_8004ee20(ctx);
      ctx->r[1] = frame.callerSp;
      if (deferral.takeResult(token, &value)) return value;
    }
    // Woken early, or the scheduler could not switch away: settle what finished and look again.
    deferral.settle(ctx);
    // Settling may have just stored the result, so this look comes before the pending test, which
    // would otherwise report it lost.
    if (deferral.takeResult(token, &value)) return value;
    if (!deferral.isPending(token)) {
      std::fprintf(stderr, "[nand] deferred network waiter resumed without result token=%llu\n",
                   static_cast<unsigned long long>(token));
      return kIosInvalid;
    }
    // Only host sleeps count towards the limit; time spent in the guest sleep does not.
    if (hostWaited >= deferral.hostWaitLimit) {
      std::fprintf(stderr,
                   "[nand] deferred network request token=%llu unanswered after %lld ms on the host; answering -101\n",
                   static_cast<unsigned long long>(token), static_cast<long long>(deferral.hostWaitLimit.count()));
      return kIosInvalid;
    }
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kHostRetryDelay);
    hostWaited += std::chrono::steady_clock::now() - before;
  }
}
}  // namespace

void InitializeIosWaitQueueFrame(IosWaitQueueFrame& frame, uint32_t callerSp) {
  frame = {false, callerSp, callerSp - kIosWaitFrameBytes, callerSp - kIosWaitFrameBytes + kIosWaitQueueOffset};
  // A stack pointer smaller than the frame would wrap in the subtraction above; the frame then
  // stays invalid and guest memory is untouched.
  if (callerSp < kIosWaitFrameBytes || !Memory::Contains(frame.frameSp, kIosWaitFrameBytes)) return;
  Memory::Write32(frame.frameSp, callerSp);
  Memory::Write32(frame.frameSp + 4, 0);
  Memory::Write32(frame.queue, 0);
  Memory::Write32(frame.queue + 4, 0);
  frame.valid = true;
}

int32_t RunParkableNetworkRequest(CpuContext* ctx, const IosDeferral& deferral,
                                  const std::function<NetworkSyncStart(uint32_t)>& start,
                                  const std::function<int32_t()>& ordinary) {
  IosWaitQueueFrame frame;
  InitializeIosWaitQueueFrame(frame, ctx->r[1]);
  // The queue must be initialised before its address is handed out; 0 means there is none, and
  // AwaitResult then polls.
  const NetworkSyncStart started = start(frame.valid ? frame.queue : 0);
  switch (started.kind) {
    case kNetworkSyncFinished:
      return started.result;
    case kNetworkSyncDeferred:
      return AwaitResult(ctx, deferral, frame, started.token);
    default:
      return ordinary();
  }
}
