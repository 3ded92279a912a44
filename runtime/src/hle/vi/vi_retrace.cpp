// Stand-in until VI retraces are paced: none is ever due, and the poll wait is its 1 ms bound.
#include "hle/vi/vi_retrace.h"

#include <chrono>
#include <thread>

extern "C" {
void VI_HLE_PollRetrace(CpuContext*) {}
void VI_HLE_ForceRetrace(CpuContext*) {}
void VI_HLE_WaitForNextRetracePoll() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
bool VI_HLE_IsAdvancingRetrace() { return false; }
}
