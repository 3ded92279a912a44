// Guest thread creation on a fiber.
#pragma once

#include <cstdint>

struct CpuContext;

// Guest routine that prepares a context for a fresh start: r3 context, r4 start address, r5 stack pointer.
inline constexpr uint32_t kGuestInitContextAddress = 0x80046C20;
// The guest's exit routine, the link register of a new thread's first frame.
inline constexpr uint32_t kGuestExitThreadAddress = 0x8004E530;

extern "C" {
// r3 thread, r4 entry, r5 argument, r6 stack top, r7 stack size, r8 priority, r9 attributes; r3 = 1 on success.
// The thread is created ready and suspended once; its resume queues it.
void OSCreateThread_HLE_8004e2c0(CpuContext* ctx);
}
