// The audio poll of the scheduler's idle loop (stand-in: no audio emulation yet).
#pragma once

struct CpuContext;

extern "C" {
// Advances the audio emulation by the guest time elapsed since the previous poll.
void Audio_HLE_Poll(CpuContext* ctx);
}
