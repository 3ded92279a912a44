// Stand-in until the network devices exist: nothing is ever pending.
#include "hle/net/network_completions.h"

extern "C" bool Network_HLE_ProcessCompletions(CpuContext*) { return false; }
