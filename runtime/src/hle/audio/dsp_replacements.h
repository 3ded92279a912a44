// Replacements of the DSP library's entry points and of the AX library's DSP start-up.
#pragma once

#include <cstdint>

struct CpuContext;

extern "C" {
void DSPInit_80099b00();
uint32_t DSPCheckInit_80099bc0();
uint32_t DSPAddTask_80099bd0(uint32_t task);
void __DSP_boot_task_8009a330(uint32_t task);
uint32_t DSPAssertTask_80099c40(uint32_t task);
void DSPSendMailToDSP_80099ae0(uint32_t mail);
uint32_t DSPCheckMailToDSP_80099aa0();
uint32_t DSPCheckMailFromDSP_80099ab0();
uint32_t DSPReadMailFromDSP_80099ac0();
void __AXOutInitDSP_80064160(CpuContext* ctx);
}
