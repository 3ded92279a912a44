// Guest thread creation, exit, cancel, join and detach, on the guest's own OSThread records and their fibers.
#pragma once

#include <cstdint>

struct CpuContext;

// Guest routine that prepares a context for a fresh start: r3 context, r4 start address, r5 stack pointer.
inline constexpr uint32_t kGuestInitContextAddress = 0x80046C20;
// The guest's exit routine, the link register of a new thread's first frame.
inline constexpr uint32_t kGuestExitThreadAddress = 0x8004E530;
// Guest routine that releases every mutex the thread in r3 still owns.
inline constexpr uint32_t kGuestUnlockAllMutexAddress = 0x8004C380;

namespace OsHleInternal {
// The thread functions of the game's video decoder, which run with their own quantizer settings.
bool IsThpVideoDecoderEntry(uint32_t entry);
// What exit and cancel share: the thread ends (freed when detached, else moribund with `value` when setValue),
// its fiber ends, its mutexes are released and its joiners woken, which may switch threads.
void TerminateThreadCommon(CpuContext* ctx, uint32_t thread, bool setValue, uint32_t value);
}  // namespace OsHleInternal

extern "C" {
// r3 thread, r4 entry, r5 argument, r6 stack top, r7 stack size, r8 priority, r9 attributes; r3 = 1 on success.
// The thread is created ready and suspended once; its resume queues it.
void OSCreateThread_HLE_8004e2c0(CpuContext* ctx);
// r3 = exit value. Ends the running thread; returns only when the scheduler cannot switch.
void OSExitThread_HLE_8004e530(CpuContext* ctx);
// r3 = thread. Ends a live thread wherever it stands; nothing for a free or moribund one.
void OSCancelThread_HLE_8004e620(CpuContext* ctx);
// r3 = thread, r4 = where its exit value goes (0: nowhere). Waits for a joinable thread to end and frees it;
// r3 = 1 joined, 0 otherwise.
void OSJoinThread_HLE_8004e800(CpuContext* ctx);
// r3 = thread. A moribund thread is freed at once, a live one when it ends; its joiners are woken.
void OSDetachThread_HLE_8004e950(CpuContext* ctx);
}
