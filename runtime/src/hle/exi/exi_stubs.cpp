// EXI stubs: log lines with their caps, and the zero fill of read transfers.
#include "hle/exi/exi_stubs.h"

#include "logging/log_line.h"
#include "memory/access_violation.h"
#include "memory/memory.h"

namespace {
CappedLog g_exiSelectLog, g_exiDeselectLog, g_exiImmLog, g_exiDmaLog, g_exiSyncLog, g_exiUnlockLog;
}  // namespace

void ResetExiStubLogs() {
  for (CappedLog* log : {&g_exiSelectLog, &g_exiDeselectLog, &g_exiImmLog, &g_exiDmaLog, &g_exiSyncLog, &g_exiUnlockLog}) {
    log->calls = 0;
  }
}

extern "C" {
uint32_t EXIInit_8002f400() {
  LogLine("os", "EXIInit_8002f400 called: skipping MMIO register setup");
  return 0;
}

uint32_t EXISelect_8002ee20(int32_t channel, int32_t device, int32_t frequency) {
  if (g_exiSelectLog.Allows(10)) {
    LogLine("os", "EXISelect_8002ee20 called: channel={} device={} freq={} (stubbed success)", channel, device,
            frequency);
  }
  return 1;
}

uint32_t EXIDeselect_8002ef50(int32_t channel) {
  if (g_exiDeselectLog.Allows(10)) LogLine("os", "EXIDeselect_8002ef50 called: channel={} (stubbed success)", channel);
  return 1;
}

void SetExiInterruptMask_8002e290(uint32_t, uint32_t) {}

uint32_t EXIImm_8002e380(int32_t channel, uint32_t buffer, uint32_t length, uint32_t type, uint32_t) {
  if ((type == 0 || type == 2) && length != 0) {
    try {
      for (uint32_t i = 0; i < length; ++i) Memory::Write8(buffer + i, 0);
    } catch (const Memory::AccessViolation&) {
      LogLine("os", "EXIImm: Failed to write to guest buffer 0x{:x}", buffer);
    }
  }
  if (g_exiImmLog.Allows(5)) {
    LogLine("os", "EXIImm_8002e380 called: chan={} len={} type={} (stubbed success)", channel, length, type);
  }
  return 1;
}

uint32_t EXIDma_8002E6B0(int32_t channel, uint32_t, uint32_t length, uint32_t, uint32_t) {
  if (g_exiDmaLog.Allows(5)) LogLine("os", "EXIDma_8002E6B0 called: chan={} len={} (stubbed success)", channel, length);
  return 1;
}

uint32_t EXISync_8002E7B0(int32_t channel) {
  if (g_exiSyncLog.Allows(5)) LogLine("os", "EXISync_8002E7B0 called: chan={} (stubbed success)", channel);
  return 1;
}

uint32_t EXIUnlock_8002F6D0(int32_t channel) {
  if (g_exiUnlockLog.Allows(5)) LogLine("os", "EXIUnlock_8002F6D0 called: chan={} (stubbed success)", channel);
  return 1;
}
}
