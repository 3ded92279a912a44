// VI retraces produced in guest time at the runtime's pump points, and the frame boundary that paces the game
// to them. Main host thread (the guest thread) only.
#pragma once

#include <cstdint>

#include "hle/os/guest_clock.h"

struct CpuContext;

extern "C" {
// Produces up to 8 due retraces with presentation.
void VI_HLE_PollRetrace(CpuContext* ctx);
// Produces up to `count` due retraces without presentation, as deferred guest callbacks.
void VI_HLE_ProcessRetracesDeferred(int count);
// Produces the next retrace at once, whatever the time.
void VI_HLE_ForceRetrace(CpuContext* ctx);
// True while a retrace (and its callbacks) is being produced.
bool VI_HLE_IsAdvancingRetrace();
// Sleeps until the next retrace is due or for 1 ms, whichever is sooner: the idle loop's only blocking wait.
void VI_HLE_WaitForNextRetracePoll();
// The game finished the frame buffer at `xfb`.
void VI_HLE_SetXfbReady(uint32_t xfb);
// Hands the open frame to the renderer; paced, it sets the present schedule, reports whether the game kept pace
// and waits for the next retrace when none happened since the previous paced present. Then opens the next frame.
void VI_HLE_PresentFrame(bool clearXfbReady, bool paced);
}

namespace ViHle {
// Produces the retrace due at `due`: applies a flushed configuration, wakes the retrace waiters and runs the
// game's callbacks on ctx (none when ctx is null), and with present drives the renderer's frame cycle.
// A retrace requested while one is produced is dropped, unless it was owed (OweRetraceAfterCurrent).
void AdvanceRetrace(CpuContext* ctx, GuestClock::TimePoint due, bool present);
// For a waiter inside a retrace's own callbacks, which can neither park nor produce one: the next retrace is
// produced as soon as the current one is done.
void OweRetraceAfterCurrent();
// When the next retrace is due; the game's first VI call starts the schedule.
GuestClock::TimePoint NextRetraceDue();
// Produces the due retraces one period apart, at most maxRetraces; nothing before the game's first VI call.
void AdvanceDueRetraces(CpuContext* ctx, int maxRetraces, bool present);
}  // namespace ViHle
