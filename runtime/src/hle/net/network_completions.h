// Completions of deferred network operations, settled on the guest thread by the alarm pump.
#pragma once

struct CpuContext;

extern "C" {
// Settles finished deferred operations and wakes their waiters; true when it completed anything.
bool Network_HLE_ProcessCompletions(CpuContext* ctx);
}
