// IPC stubs: the client initialisation over the guest's IPCInit, and the stop on a register access.
#include "hle/ipc/ipc_stubs.h"

#include <cstdio>
#include <cstdlib>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "logging/log_line.h"
#include "memory/memory.h"

namespace {
// Sets up the guest's IPC client by running its own IPCInit and then raising the buffer's low
// bound, which keeps the first 4 KiB out of later use. The two register accessors log their
// arguments and abort the process.
constexpr uint32_t kGuestIpcInit = 0x8003A820;
constexpr uint32_t kBufferLowBoundBelowR13 = 0x4154;
constexpr uint32_t kClientReserve = 0x1000;

[[noreturn]] void AbortForIpcAccess() {
  LogLine("os", "IPC hardware access detected - stub the caller instead!");
  // abort does not promise to flush stdio streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}
}  // namespace

extern "C" {
void IPCWriteReg_8003A8D0(uint32_t index, uint32_t value) {
  LogLine("os", "IPCWriteReg_8003A8D0 called: idx={} val=0x{:x}", index, value);
  AbortForIpcAccess();
}

void IPCReadReg_8003A8C0(uint32_t index) {
  LogLine("os", "IPCReadReg_8003A8C0 called: idx={}", index);
  AbortForIpcAccess();
}

void IPCCltInit_8003AD50(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  LogLine("os", "IPCCltInit_8003AD50 called: calling IPCInit for buffer setup");
  InvokeIndirectCpu(kGuestIpcInit, ctx);
  // The bound is found relative to r13 and read only after IPCInit has run, so the reserve is
  // added to the value that routine leaves: 0x10000 would become 0x11000.
  const uint32_t lowBound = ctx->r[13] - kBufferLowBoundBelowR13;
  const uint32_t old = Memory::Read32(lowBound);
  Memory::Write32(lowBound, old + kClientReserve);
  LogLine("os", "IPCCltInit: IPC buffer lo advanced from 0x{:x} to 0x{:x}", old, old + kClientReserve);
}
}
