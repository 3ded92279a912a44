// Hardware and processor stubs: log lines with their caps, and the little state the guest reads back.
#include "hle/os/hardware_stubs.h"

#include <algorithm>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/os/alarm_queue.h"
#include "hle/os/interrupts.h"
#include "hle/os/os_log.h"
#include "memory/access_violation.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kBtmDeviceState = 0x8075C906;
constexpr uint32_t kMem2SizeWord = 0x80003118;
constexpr uint32_t kGuestIpcInit = 0x8003A820;
constexpr uint32_t kDefaultPowerCallback = 0x80050170;  // __OSDefaultPowerCallback
constexpr uint32_t kDefaultHid2 = 0x10000000;
constexpr uint32_t kAlarmsPerDecrementerWrite = 32;

// A call logs while fewer than `firstCalls` calls came before it.
struct CappedLog {
  std::atomic<int32_t> calls{0};
  bool Allows(int32_t firstCalls) { return calls.fetch_add(1) < firstCalls; }
};
CappedLog g_mtdecLog, g_mthid2Log, g_exiSelectLog, g_exiDeselectLog, g_exiImmLog, g_exiDmaLog, g_exiSyncLog,
    g_exiUnlockLog;
std::atomic<bool> g_consoleTypeLogged{false};
bool g_resetCodeLogged = false;
uint32_t s_lastLoggedPowerCallback = 0xFFFFFFFF;

CpuContext* OrPersistent(CpuContext* ctx) { return ctx != nullptr ? ctx : GetPersistentCpuContext(); }
CpuContext* CurrentOrPersistent() { return OrPersistent(CurrentCpuContextOrNull()); }

[[noreturn]] void AbortForIpcAccess() {
  OsLog("IPC hardware access detected - stub the caller instead!");
  std::fflush(stderr);
  std::abort();
}
}  // namespace

extern "C" {
void GKI_delay_HLE_8006dd60(CpuContext* ctx) {
  const uint32_t requested = ctx != nullptr ? ctx->r[3] : 0;
  const uint32_t ms = requested == 0 ? 1 : std::min<uint32_t>(requested, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void BTM_IsDeviceUp_HLE_80078014(CpuContext* ctx) {
  Memory::Write8(kBtmDeviceState, 5);
  if (ctx != nullptr) ctx->r[3] = 1;
}

void SIInit_800a3e30() { OsLog("SIInit_800a3e30 called: skipping MMIO register setup and controller detection"); }

void HLE_SISetSamplingRate_800a4780(uint32_t msec) {
  OsLog("HLE_SISetSamplingRate_800a4780 called: msec={}: Stubbed success.", msec);
}

uint32_t OS____InitMemoryProtection_8004c0c0(uint32_t r3, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  OsLog("OS____InitMemoryProtection_8004c0c0 called (stubbed): r3=0x{:x}", r3);
  return 0;
}

uint32_t OS__GetConsoleType_80043b40(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  const uint32_t mem2Size = Memory::Read32(kMem2SizeWord);
  const uint32_t type = mem2Size == 0x04000000 ? 0x00000012 : 0x10000012;
  if (!g_consoleTypeLogged.exchange(true)) {
    OsLog("OSGetConsoleType: MEM2={} MB, returning 0x{:x}", mem2Size >> 20, type);
  }
  return type;
}

uint32_t OSGetResetCode_8004ce20() {
  if (!g_resetCodeLogged) {
    g_resetCodeLogged = true;
    OsLog("OSGetResetCode_8004ce20 called: returning 0 (Cold Boot)");
  }
  return 0;
}

void __OSInitSTM_HLE_8004fd70(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  OsLog("__OSInitSTM_HLE_8004fd70 called: initializing STM state");
  const uint32_t r13 = ctx->r[13];
  if (r13 == 0) {
    OsLog("__OSInitSTM: Warning - R13 is 0, cannot write state.");
    return;
  }
  try {
    Memory::Write32(r13 - 0x4024, 1);
    Memory::Write32(r13 - 0x4020, 0x00535401);
    Memory::Write32(r13 - 0x401C, 0x00535402);
  } catch (const Memory::AccessViolation& error) {
    OsLog("__OSInitSTM: Failed to write STM state to SDA @ 0x{:x} ({})", error.address, error.reason);
  }
}

void OS____PSInit_80044db0() { OsLog("OS____PSInit_80044db0 called (stubbed)"); }
void __init_hardware_800065C0() { OsLog("__init_hardware_800065C0 called (stubbed)"); }
void PPCMfhid0_8006bfc0() { OsLog("PPCMfhid0 called (stubbed) - Move From HID0"); }
void PPCMthid0_8006bfd0() { OsLog("PPCMthid0 called (stubbed) - Move To HID0"); }

void PPCMtdec_8006c000() {
  if (g_mtdecLog.Allows(4)) OsLog("PPCMtdec called (stubbed) - Move To Decrementer");
  CpuContext* ctx = CurrentOrPersistent();
  OsHleInternal::EnsureSda1Base(ctx, true);
  OsHleInternal::ProcessAlarmQueue(ctx, kAlarmsPerDecrementerWrite);
}

void PPCSync_8006c010() {}
void PPCMtmmcr0_8006c040() { OsLog("PPCMtmmcr0 called (stubbed) - Move To MMCR0"); }
void PPCMtmmcr1_8006c050() { OsLog("PPCMtmmcr1 called (stubbed) - Move To MMCR1"); }
void PPCMtpmc1_8006c060() { OsLog("PPCMtpmc1 called (stubbed) - Move To PMC1"); }
void PPCMtpmc2_8006c070() { OsLog("PPCMtpmc2 called (stubbed) - Move To PMC2"); }
void PPCMtpmc3_8006c080() { OsLog("PPCMtpmc3 called (stubbed) - Move To PMC3"); }
void PPCMtpmc4_8006c090() { OsLog("PPCMtpmc4 called (stubbed) - Move To PMC4"); }

void PPCMfhid2_HLE_8006c0f0(CpuContext* ctx) {
  CpuContext* current = CurrentCpuContextOrNull();
  uint32_t hid2 = kDefaultHid2;
  if (current != nullptr) {
    if (current->hid2 == 0) current->hid2 = kDefaultHid2;
    hid2 = current->hid2;
  }
  OrPersistent(ctx)->r[3] = hid2;
}

void PPCMthid2_8006c100(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  ctx->hid2 = ctx->r[3];
  if (g_mthid2Log.Allows(4)) OsLog("PPCMthid2 set HID2=0x{:x}", ctx->hid2);
}

void PPCMfwpar_8006c110() { OsLog("PPCMfwpar called (stubbed) - Move From Write Pipe Address Register"); }
void PPCMtwpar_8006c120() { OsLog("PPCMtwpar called (stubbed) - Move To Write Pipe Address Register"); }
void PPCDisableSpeculation_8006c130() { OsLog("PPCDisableSpeculation called (stubbed)"); }
void PPCMthid4_8006c170() { OsLog("PPCMthid4 called (stubbed) - Move To HID4"); }

uint32_t EXIInit_8002f400() {
  OsLog("EXIInit_8002f400 called: skipping MMIO register setup");
  return 0;
}

uint32_t EXISelect_8002ee20(int32_t channel, int32_t device, int32_t frequency) {
  if (g_exiSelectLog.Allows(10)) {
    OsLog("EXISelect_8002ee20 called: channel={} device={} freq={} (stubbed success)", channel, device, frequency);
  }
  return 1;
}

uint32_t EXIDeselect_8002ef50(int32_t channel) {
  if (g_exiDeselectLog.Allows(10)) OsLog("EXIDeselect_8002ef50 called: channel={} (stubbed success)", channel);
  return 1;
}

void SetExiInterruptMask_8002e290(uint32_t, uint32_t) {}

uint32_t EXIImm_8002e380(int32_t channel, uint32_t buffer, uint32_t length, uint32_t type, uint32_t) {
  if ((type == 0 || type == 2) && length != 0) {
    try {
      for (uint32_t i = 0; i < length; ++i) Memory::Write8(buffer + i, 0);
    } catch (const Memory::AccessViolation&) {
      OsLog("EXIImm: Failed to write to guest buffer 0x{:x}", buffer);
    }
  }
  if (g_exiImmLog.Allows(5)) {
    OsLog("EXIImm_8002e380 called: chan={} len={} type={} (stubbed success)", channel, length, type);
  }
  return 1;
}

uint32_t EXIDma_8002E6B0(int32_t channel, uint32_t, uint32_t length, uint32_t, uint32_t) {
  if (g_exiDmaLog.Allows(5)) OsLog("EXIDma_8002E6B0 called: chan={} len={} (stubbed success)", channel, length);
  return 1;
}

uint32_t EXISync_8002E7B0(int32_t channel) {
  if (g_exiSyncLog.Allows(5)) OsLog("EXISync_8002E7B0 called: chan={} (stubbed success)", channel);
  return 1;
}

uint32_t EXIUnlock_8002F6D0(int32_t channel) {
  if (g_exiUnlockLog.Allows(5)) OsLog("EXIUnlock_8002F6D0 called: chan={} (stubbed success)", channel);
  return 1;
}

void IPCWriteReg_8003A8D0(uint32_t index, uint32_t value) {
  OsLog("IPCWriteReg_8003A8D0 called: idx={} val=0x{:x}", index, value);
  AbortForIpcAccess();
}

void IPCReadReg_8003A8C0(uint32_t index) {
  OsLog("IPCReadReg_8003A8C0 called: idx={}", index);
  AbortForIpcAccess();
}

void IPCCltInit_8003AD50(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  OsLog("IPCCltInit_8003AD50 called: calling IPCInit for buffer setup");
  InvokeIndirectCpu(kGuestIpcInit, ctx);
  const uint32_t lowBound = ctx->r[13] - 0x4154;
  const uint32_t old = Memory::Read32(lowBound);
  Memory::Write32(lowBound, old + 0x1000);
  OsLog("IPCCltInit: IPC buffer lo advanced from 0x{:x} to 0x{:x}", old, old + 0x1000);
}

void OSSetPowerCallback_8004fc80(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t callback = ctx->r[3];
  if (callback != s_lastLoggedPowerCallback) {
    s_lastLoggedPowerCallback = callback;
    OsLog("OSSetPowerCallback_8004fc80 called: newCB=0x{:x}", callback);
  }
  const uint32_t level = OS__DisableInterrupts_8004af10();
  const uint32_t slot = ctx->r[13] - 0x4010;
  const uint32_t installedFlag = ctx->r[13] - 0x4018;
  uint32_t previous = kDefaultPowerCallback;
  try {
    if (Memory::Contains(slot, 4)) previous = Memory::Read32(slot);
    Memory::Write32(slot, callback != 0 ? callback : kDefaultPowerCallback);
    if (Memory::Read32(installedFlag) == 0) Memory::Write32(installedFlag, 1);
  } catch (const Memory::AccessViolation& error) {
    LogMemoryError("os", "OSSetPowerCallback", error);
  }
  OS__RestoreInterrupts_8004af50(level);
  ctx->r[3] = previous == kDefaultPowerCallback ? 0 : previous;
}
}
