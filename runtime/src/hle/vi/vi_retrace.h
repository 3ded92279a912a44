// VI retraces produced from the guest clock (stand-in: no retraces are produced yet).
#pragma once

struct CpuContext;

extern "C" {
// Runs up to 8 due retraces.
void VI_HLE_PollRetrace(CpuContext* ctx);
// Runs one retrace now.
void VI_HLE_ForceRetrace(CpuContext* ctx);
// Sleeps until the next retrace is due or for 1 ms, whichever is sooner.
void VI_HLE_WaitForNextRetracePoll();
// True while a retrace (and its callbacks) is being advanced.
bool VI_HLE_IsAdvancingRetrace();
}
