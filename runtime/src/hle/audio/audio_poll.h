// The audio polls of the scheduler's idle loop and of host code (stand-in: no audio emulation yet).
#pragma once

struct CpuContext;

extern "C" {
// Advances the audio emulation by the guest time elapsed since the previous poll.
void Audio_HLE_Poll(CpuContext* ctx);
// The same from host code, as deferred guest callbacks (only while guest interrupts are enabled).
void Audio_HLE_PollDeferred();
}
