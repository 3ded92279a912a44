// The audio polls of the scheduler's idle loop and of host code: they advance the audio time step by the guest
// time elapsed since this thread's previous poll.
#pragma once

#include <cstdint>

struct CpuContext;

extern "C" {
void Audio_HLE_Poll(CpuContext* ctx);
// The same from host code, as deferred guest callbacks; while guest interrupts are disabled it does nothing and
// the next poll reports the whole gap.
void Audio_HLE_PollDeferred();
}

namespace AiHle {
// Microseconds of guest scheduling time since this thread's previous call, at most 100,000; 0 for the first
// call of a thread and after the clock stepped back.
uint32_t ConsumeAudioPollDeltaMicros();
}  // namespace AiHle
