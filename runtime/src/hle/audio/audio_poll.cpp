// Stand-in until the DSP and AI replacements arrive: there is no audio to advance.
#include "hle/audio/audio_poll.h"

extern "C" {
void Audio_HLE_Poll(CpuContext*) {}
void Audio_HLE_PollDeferred() {}
}
