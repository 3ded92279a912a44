// Replacements of the guest OS routines that touch hardware the host lacks: processor special registers, memory
// protection, power and reset state. Most log and answer success; a few keep state the guest reads back.
// Guest thread only.
#pragma once

#include <cstdint>

struct CpuContext;

// HID2 as PPCMfhid2 answers it for a context whose HID2 is 0; new guest threads start with it too.
inline constexpr uint32_t kDefaultHid2 = 0x10000000;

extern "C" {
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
// r3 = HID2 of the current context, which becomes kDefaultHid2 when it was 0.
void PPCMfhid2_HLE_8006c0f0(CpuContext* ctx);
// HID2 = r3.
void PPCMthid2_8006c100(CpuContext* ctx);
void PPCMfwpar_8006c110();
void PPCMtwpar_8006c120();
void PPCDisableSpeculation_8006c130();
void PPCMthid4_8006c170();
// r3 = new power callback (0 = the default); r3 = the previous one, 0 for the default.
void OSSetPowerCallback_8004fc80(CpuContext* ctx);
}
