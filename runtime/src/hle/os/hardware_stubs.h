// Replacements of the guest SDK routines that touch hardware the host lacks: processor special registers, SI,
// EXI, IPC registers, memory protection, power and reset state, and the Bluetooth stack's timer and device
// state. Most log and answer success; a few keep state the guest reads back. Guest thread only.
#pragma once

#include <cstdint>

struct CpuContext;

extern "C" {
// r3 = milliseconds: sleeps the host thread min(r3, 10) ms (1 ms for 0); guest time runs on.
void GKI_delay_HLE_8006dd60(CpuContext* ctx);
// Stores 5 at 0x8075C906; r3 = 1.
void BTM_IsDeviceUp_HLE_80078014(CpuContext* ctx);
void SIInit_800a3e30();
void HLE_SISetSamplingRate_800a4780(uint32_t msec);
uint32_t OS____InitMemoryProtection_8004c0c0(uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7,
                                             uint32_t r8);
// From the MEM2 size word: 0x12 with 64 MiB, else 0x10000012.
uint32_t OS__GetConsoleType_80043b40(uint32_t r3, uint32_t r4, uint32_t r5, uint32_t r6, uint32_t r7, uint32_t r8);
uint32_t OSGetResetCode_8004ce20();
// Writes the STM state words below r13.
void __OSInitSTM_HLE_8004fd70(CpuContext* ctx);
void OS____PSInit_80044db0();
void __init_hardware_800065C0();
void PPCMfhid0_8006bfc0();
void PPCMthid0_8006bfd0();
// Every decrementer write becomes a point where due alarms fire (up to 32).
void PPCMtdec_8006c000();
void PPCSync_8006c010();
void PPCMtmmcr0_8006c040();
void PPCMtmmcr1_8006c050();
void PPCMtpmc1_8006c060();
void PPCMtpmc2_8006c070();
void PPCMtpmc3_8006c080();
void PPCMtpmc4_8006c090();
// r3 = HID2 of the current context, which becomes 0x10000000 when it was 0.
void PPCMfhid2_HLE_8006c0f0(CpuContext* ctx);
// HID2 = r3.
void PPCMthid2_8006c100(CpuContext* ctx);
void PPCMfwpar_8006c110();
void PPCMtwpar_8006c120();
void PPCDisableSpeculation_8006c130();
void PPCMthid4_8006c170();
uint32_t EXIInit_8002f400();
uint32_t EXISelect_8002ee20(int32_t channel, int32_t device, int32_t frequency);
uint32_t EXIDeselect_8002ef50(int32_t channel);
void SetExiInterruptMask_8002e290(uint32_t channel, uint32_t mask);
// Read transfers (type 0 or 2) fill the buffer with zeros.
uint32_t EXIImm_8002e380(int32_t channel, uint32_t buffer, uint32_t length, uint32_t type, uint32_t callback);
uint32_t EXIDma_8002E6B0(int32_t channel, uint32_t buffer, uint32_t length, uint32_t type, uint32_t callback);
uint32_t EXISync_8002E7B0(int32_t channel);
uint32_t EXIUnlock_8002F6D0(int32_t channel);
// Reached only when an unreplaced guest routine touches the IPC registers: logged, then the process aborts.
[[noreturn]] void IPCWriteReg_8003A8D0(uint32_t index, uint32_t value);
[[noreturn]] void IPCReadReg_8003A8C0(uint32_t index);
// Runs the guest's IPCInit, then moves the IPC buffer's low bound up 4 KiB.
void IPCCltInit_8003AD50(CpuContext* ctx);
// r3 = new power callback (0 = the default); r3 = the previous one, 0 for the default.
void OSSetPowerCallback_8004fc80(CpuContext* ctx);
}
