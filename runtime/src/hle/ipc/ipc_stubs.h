// Replacements of the guest's IPC library routines below IOS: the client set-up that the host's IOS needs, and
// the register accessors that must never be reached. Guest thread only.
#pragma once

#include <cstdint>

struct CpuContext;

extern "C" {
// Reached only when an unreplaced guest routine touches the IPC registers: logged, then the process aborts.
[[noreturn]] void IPCWriteReg_8003A8D0(uint32_t index, uint32_t value);
[[noreturn]] void IPCReadReg_8003A8C0(uint32_t index);
// Runs the guest's IPCInit, then moves the IPC buffer's low bound up 4 KiB.
void IPCCltInit_8003AD50(CpuContext* ctx);
}
