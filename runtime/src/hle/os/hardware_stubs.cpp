// Hardware and processor stubs: log lines with their caps, and the little state the guest reads back.
#include "hle/os/hardware_stubs.h"

#include "cpu/cpu_context.h"
#include "hle/os/alarm_queue.h"
#include "hle/os/guarded_blocks.h"
#include "hle/os/os_log.h"
#include "memory/access_violation.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
// Answers guest routines that would otherwise reach processor registers, power or reset hardware.
// The plain stubs log and return, while the others work on state the guest can observe: words in
// guest memory, some at fixed offsets below r13, and the hid2 field of a CpuContext. Routines that
// receive a context pass it through OrPersistent before using it, then take r3 as argument or
// result and r13 as the base address. The decrementer stub also drives the alarm queue.
constexpr uint32_t kMem2SizeWord = 0x80003118;
constexpr uint32_t kDefaultPowerCallback = 0x80050170;  // __OSDefaultPowerCallback
constexpr int kAlarmsPerDecrementerWrite = 32;

CappedLog g_mtdecLog, g_mthid2Log, g_consoleTypeLog, g_resetCodeLog;
// Starts at a value other than 0, so a first call that asks for the default callback (0) is still
// logged; repeats of the same callback are not.
uint32_t s_lastLoggedPowerCallback = 0xFFFFFFFF;
}  // namespace

extern "C" {
uint32_t OS____InitMemoryProtection_8004c0c0(uint32_t r3, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  OsLog("OS____InitMemoryProtection_8004c0c0 called (stubbed): r3=0x{:x}", r3);
  return 0;
}

uint32_t OS__GetConsoleType_80043b40(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  const uint32_t mem2Size = Memory::Read32(kMem2SizeWord);
  const uint32_t type = mem2Size == 0x04000000 ? 0x00000012 : 0x10000012;
  // The cap covers the log only; the size word is read on each call. The shift turns bytes into
  // MiB: 0x04000000 >> 20 is 64.
  if (g_consoleTypeLog.Allows(1)) {
    OsLog("OSGetConsoleType: MEM2={} MB, returning 0x{:x}", mem2Size >> 20, type);
  }
  return type;
}

uint32_t OSGetResetCode_8004ce20() {
  if (g_resetCodeLog.Allows(1)) {
    OsLog("OSGetResetCode_8004ce20 called: returning 0 (Cold Boot)");
  }
  return 0;
}

void __OSInitSTM_HLE_8004fd70(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  OsLog("__OSInitSTM_HLE_8004fd70 called: initializing STM state");
  const uint32_t r13 = ctx->r[13];
  // With r13 at 0 the subtraction would wrap, 0 - 0x4024 giving 0xFFFFBFDC, so nothing is written.
  if (r13 == 0) {
    OsLog("__OSInitSTM: Warning - R13 is 0, cannot write state.");
    return;
  }
  // The writes are not undone as a group: a fault on the second leaves the first in place and
  // skips the third.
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
  // Stands outside the log condition, so alarms are still processed once the log has gone quiet.
  OS_HLE_ProcessAlarms(kAlarmsPerDecrementerWrite);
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
    // Stores the default back, so later readers of this context's hid2 see the value the guest was
    // given. Without a current context the default is answered and stored nowhere.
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

void OSSetPowerCallback_8004fc80(CpuContext* ctx) {
  ctx = OrPersistent(ctx);
  const uint32_t callback = ctx->r[3];
  if (callback != s_lastLoggedPowerCallback) {
    s_lastLoggedPowerCallback = callback;
    OsLog("OSSetPowerCallback_8004fc80 called: newCB=0x{:x}", callback);
  }
  const uint32_t slot = ctx->r[13] - 0x4010;
  const uint32_t installedFlag = ctx->r[13] - 0x4018;
  // Keeps this value when the slot is unmapped and cannot be read.
  uint32_t previous = kDefaultPowerCallback;
  WithInterruptsDisabled("OSSetPowerCallback", [&] {
    if (Memory::Contains(slot, 4)) previous = Memory::Read32(slot);
    // The slot holds the default's real address, never 0 from here: r3 = 0 stores 0x80050170,
    // which the last line turns back into 0 when a later call replaces it.
    Memory::Write32(slot, callback != 0 ? callback : kDefaultPowerCallback);
    if (Memory::Read32(installedFlag) == 0) Memory::Write32(installedFlag, 1);
  });
  ctx->r[3] = previous == kDefaultPowerCallback ? 0 : previous;
}
}
