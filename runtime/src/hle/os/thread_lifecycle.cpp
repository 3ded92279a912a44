// Thread creation and termination: the guest record, its first frame, its guest context and its host fiber.
#include "hle/os/thread_lifecycle.h"

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/guest_context.h"
#include "hle/os/guest_fiber_manager.h"
#include "hle/os/hardware_stubs.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_log.h"
#include "hle/os/os_records.h"
#include "hle/os/scheduler.h"
#include "hle/os/sleep_wakeup.h"
#include "hle/os/thread_queues.h"
#include "memory/memory_regions.h"

namespace {
using namespace GuestOs;
using Fiber::GuestFiberManager;

constexpr uint32_t kStackGuardWord = 0xDEADBABE;
// Entry 16 of the guest's error-handler table: the floating-point exception handler.
constexpr uint32_t kFloatingPointExceptionHandler = 0x8070DB70;
// The guest address of the word that holds the enable bits, not the bits themselves.
constexpr uint32_t kGuestFpscrEnableBits = 0x806F0928;
constexpr uint32_t kSrr1FloatingPointExceptionMode = 0x900;
constexpr uint32_t kClearedFloatSlots = 16;
// GQR2..GQR5 of the video decoder: u8, u16, s8 and s16 loads and stores, scale 0.
constexpr uint32_t kThpGqrs[] = {0x00040004, 0x00050005, 0x00060006, 0x00070007};


// The suspend count of 1 pairs with the ready state: the thread is on no run queue until a resume
// brings the count to 0. The exit value starts as 0xFFFFFFFF, and a cancelled thread keeps it
// because cancel passes no value, so that is what its joiner reads.
void WriteInitialFields(uint32_t thread, int32_t priority, uint32_t attributes) {
  SetState(thread, ThreadState::kReady);
  SetHalf(thread + ThreadField::kAttr, static_cast<uint16_t>(attributes & kThreadAttrDetached));
  SetSignedWord(thread + ThreadField::kBase, priority);
  SetPriority(thread, priority);
  SetSuspend(thread, 1);
  SetWord(thread + ThreadField::kVal, 0xFFFFFFFF);
  SetWord(thread + ThreadField::kMutex, 0);
  SetWord(thread + ThreadField::kJoinTail, 0);
  SetWord(thread + ThreadField::kJoinHead, 0);
  SetWord(thread + ThreadField::kMutexTail, 0);
  SetWord(thread + ThreadField::kMutexHead, 0);
}

// The guest routine runs on the caller's context, so r3 and whatever else it changes are not
// restored. Callers reload r3 before they use it again.
void CallGuestWithR3(CpuContext* ctx, uint32_t target, uint32_t r3) {
  CpuContextScope scope(ctx);
  ctx->r[3] = r3;
  InvokeIndirectCpu(target, ctx);
}

void InitGuestContext(CpuContext* ctx, uint32_t thread, uint32_t entry, uint32_t stackPointer) {
  CpuContextScope scope(ctx);
  ctx->r[3] = thread;
  ctx->r[4] = entry;
  ctx->r[5] = stackPointer;
  InvokeIndirectCpu(kGuestInitContextAddress, ctx);
}

bool GuestHasFloatingPointExceptionHandler() {
  // The mapping is tested first so that an absent table counts as no handler instead of faulting.
  return Memory::Contains(kFloatingPointExceptionHandler, 4) && Word(kFloatingPointExceptionHandler) != 0;
}

void EnableFloatingPointExceptions(uint32_t thread) {
  SetWord(thread + ContextField::kSrr1, Word(thread + ContextField::kSrr1) | kSrr1FloatingPointExceptionMode);
  SetHalf(thread + ContextField::kContextState,
          Half(thread + ContextField::kContextState) | kContextStateFloatingPointExceptions);
  // Keeps bits 3 to 7 of the guest's word and always sets bit 2: 0xFF gives 0xFC, and 0 gives
  // 0x04.
  SetWord(thread + ContextField::kFpscr, (Word(kGuestFpscrEnableBits) & 0xF8) | 0x4);
  for (uint32_t slot = 0; slot < kClearedFloatSlots; ++slot) {
    for (const uint32_t area : {ContextField::kFpr, ContextField::kPsf}) {
      // Each slot is 8 bytes and is cleared as two words; slot 15 covers offsets 120 and 124 of
      // its area.
      SetWord(thread + area + 8 * slot, 0);
      SetWord(thread + area + 8 * slot + 4, 0);
    }
  }
}

void Reschedule(CpuContext* ctx) {
  ctx->r[3] = 0;
  SelectThread_8004e030(ctx);
}

// The moribund thread's record goes back to free, off the active-thread list.
void ReleaseRecord(uint32_t thread) {
  // Leaves the host fiber alone; OSDetachThread ends that itself.
  OsHleInternal::RemoveThreadFromList(thread);
  SetState(thread, ThreadState::kFree);
}
}  // namespace

namespace OsHleInternal {
bool IsThpVideoDecoderEntry(uint32_t entry) { return entry == 0x805529A8 || entry == 0x80552A74; }

// Handles the record first, then the fiber, then the mutexes, and wakes the joiners last. The
// state must be final before that wakeup, because a joiner checks for moribund as soon as it runs
// and the wakeup may switch to it at once.
void TerminateThreadCommon(CpuContext* ctx, uint32_t thread, bool setValue, uint32_t value) {
  OS__ClearContext_80046bf0(thread);
  const bool detached = (Half(thread + ThreadField::kAttr) & kThreadAttrDetached) != 0;
  if (detached) {
    // Nobody can join a detached thread, so its record leaves the active list now. A joinable one
    // stays listed as moribund until a join or detach releases it.
    RemoveThreadFromList(thread);
  } else if (setValue) {
    SetWord(thread + ThreadField::kVal, value);
  }
  SetState(thread, detached ? ThreadState::kFree : ThreadState::kMoribund);
  if (GuestFiberManager::s_initialized) {
    GuestFiberManager::ExitGuestThread(thread, detached ? Fiber::ThreadState::Waiting : Fiber::ThreadState::Moribund);
  }
  CallGuestWithR3(ctx, kGuestUnlockAllMutexAddress, thread);
  // The join head and tail words in the record form an ordinary wait queue, whose address is
  // passed in r3. It is loaded here because the mutex call has used the register.
  ctx->r[3] = thread + ThreadField::kJoinHead;
  WakeupThreadQueue(ctx, true);
}
}  // namespace OsHleInternal

extern "C" {
void OSCreateThread_HLE_8004e2c0(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const auto priority = static_cast<int32_t>(ctx->r[8]);
  // The unsigned comparison also rejects negative values: -1 becomes 0xFFFFFFFF. Priorities 0 to
  // 31 pass.
  if (static_cast<uint32_t>(priority) >= 32) {
    OsLog("OSCreateThread: invalid priority {}", priority);
    ctx->r[3] = 0;
    return;
  }
  const uint32_t thread = ctx->r[3];
  const uint32_t entry = ctx->r[4];
  const uint32_t arg = ctx->r[5];
  const uint32_t stackTop = ctx->r[6];
  const uint32_t stackSize = ctx->r[7];
  const uint32_t attributes = ctx->r[9];

  // The record is whole when it is made: other host threads may copy it from then on.
  if (GuestFiberManager::s_initialized) {
    GuestFiberManager::CreateGuestFiber(thread, entry, arg, stackTop, ctx->hid2 != 0 ? ctx->hid2 : kDefaultHid2);
  }

  // A memory fault in any of these writes ends the block early, and the guest gets 0 in r3.
  const bool created = WithGuestFaultsLogged("OSCreateThread", [&] {
    WriteInitialFields(thread, priority, attributes);
    // The top is rounded down to 8 bytes and one 8-byte frame is reserved: 0x80401005 gives
    // 0x80401000, then 0x80400FF8. The zero word at the stack pointer ends the back chain.
    const uint32_t stackPointer = (stackTop & ~7u) - 8;
    SetWord(stackPointer, 0);
    SetWord(stackPointer + 4, 0);
    // Runs before the writes to the link register, r3 and the quantizers, because it prepares the
    // same context and could overwrite them.
    InitGuestContext(ctx, thread, entry, stackPointer);
    if (OsHleInternal::IsThpVideoDecoderEntry(entry)) {
      for (uint32_t i = 0; i < 4; ++i) SetWord(thread + ContextField::kGqr + 4 * (2 + i), kThpGqrs[i]);
    }
    // When the entry function returns, it lands in the exit routine with its return value still in
    // r3, which is where the exit routine expects the exit value.
    SetWord(thread + ContextField::kLr, kGuestExitThreadAddress);
    SetWord(thread + ContextField::kGpr + 4 * 3, arg);
    SetWord(thread + ThreadField::kStackBase, stackTop);
    SetWord(thread + ThreadField::kStackEnd, stackTop - stackSize);
    // The stack grows down, so the guard word sits at its lowest address, where an overflow
    // reaches it first.
    SetWord(stackTop - stackSize, kStackGuardWord);
    SetSignedWord(thread + ThreadField::kError, 0);
    SetWord(thread + ThreadField::kSpecific, 0);
    SetWord(thread + ThreadField::kSpecific + 4, 0);
    if (GuestHasFloatingPointExceptionHandler()) EnableFloatingPointExceptions(thread);
    InterruptsDisabledScope interrupts;
    // Linking comes last, so code that walks the active list finds only a filled-in record. Just
    // this step needs interrupts disabled.
    OsHleInternal::AppendThreadToList(thread);
  });
  ctx->r[3] = created ? 1 : 0;
}

void OSExitThread_HLE_8004e530(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t value = ctx->r[3];
  WithInterruptsDisabled("OSExitThread", [&] {
    const uint32_t thread = CurrentThread();
    if (thread == 0) return;
    // The joiner wakeup inside may already switch away for good; the hint and reschedule below
    // cover the case where it woke nobody.
    OsHleInternal::TerminateThreadCommon(ctx, thread, true, value);
    SetRescheduleHint(1);
    Reschedule(ctx);  // the ended thread's fiber is never switched back to
  });
}

void OSCancelThread_HLE_8004e620(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t thread = ctx->r[3];
  if (thread == 0) return;
  WithInterruptsDisabled("OSCancelThread", [&] {
    switch (State(thread)) {
      case ThreadState::kWaiting:
        OsHleInternal::RemoveThreadFromQueue(thread);
        break;
      case ThreadState::kRunning:
        SetRescheduleHint(1);
        break;
      case ThreadState::kReady:
        // A ready thread that is suspended is on no run queue, so there is nothing to unlink.
        if (Suspend(thread) <= 0) OsHleInternal::RemoveThreadFromQueue(thread);
        break;
      default:
        // Free and moribund threads leave here before termination, so a thread is not ended twice.
        return;
    }
    OsHleInternal::TerminateThreadCommon(ctx, thread, false, 0);
    if (RescheduleHint() != 0) Reschedule(ctx);
  });
}

void OSJoinThread_HLE_8004e800(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t thread = ctx->r[3];
  if (thread == 0) return;
  const uint32_t valueAddress = ctx->r[4];
  uint32_t joined = 0;
  WithInterruptsDisabled("OSJoinThread", [&] {
    const bool detached = (Half(thread + ThreadField::kAttr) & kThreadAttrDetached) != 0;
    // Sleeps only when the thread is joinable, still alive and has no other joiner. A second
    // joiner does not wait and gets 0.
    if (!detached && State(thread) != ThreadState::kMoribund && Word(thread + ThreadField::kJoinHead) == 0) {
      ctx->r[3] = thread + ThreadField::kJoinHead;
      OSSleepThread_HLE_8004ee20(ctx);
    }
    // The state is read again after the sleep, which can also return because the thread was
    // detached or because the scheduler could not switch. In those cases the join reports 0.
    if (State(thread) != ThreadState::kMoribund) return;
    // The exit value is copied before the record is released, since a free record may be used for
    // another thread.
    if (valueAddress != 0) SetWord(valueAddress, Word(thread + ThreadField::kVal));
    ReleaseRecord(thread);
    joined = 1;
  });
  ctx->r[3] = joined;
}

void OSDetachThread_HLE_8004e950(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t thread = ctx->r[3];
  if (thread == 0) return;
  WithInterruptsDisabled("OSDetachThread", [&] {
    // Set first, so that a thread still alive is freed by TerminateThreadCommon when it ends.
    SetHalf(thread + ThreadField::kAttr, Half(thread + ThreadField::kAttr) | kThreadAttrDetached);
    if (State(thread) == ThreadState::kMoribund) {
      ReleaseRecord(thread);
      if (GuestFiberManager::s_initialized) GuestFiberManager::ExitGuestThread(thread, Fiber::ThreadState::Waiting);
    }
    ctx->r[3] = thread + ThreadField::kJoinHead;
    // Joiners must be woken because a detached thread will not become moribund for them; their
    // state check then makes them return 0.
    WakeupThreadQueue(ctx, true);
  });
}
}
