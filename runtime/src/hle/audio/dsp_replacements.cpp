// The DSP library's and AX start-up's guest entry points, each a thin call into AxDspHle.
#include "hle/audio/dsp_replacements.h"

#include <fmt/format.h>

#include "hle/audio/audio_log.h"
#include "hle/audio/dsp_hle.h"

extern "C" {
// Forwards guest calls to AxDspHle with arguments and results unchanged, keeping no state of its
// own. The initialisation and boot entries also log, after the work is done, so an exception
// leaves no line.
void DSPInit_80099b00() {
  AxDspHle::Init();
  AudioLog::Line("DSPInit_80099b00 called: DSP hardware boundary initialized (HLE)");
}

uint32_t DSPCheckInit_80099bc0() { return AxDspHle::CheckInit(); }

uint32_t DSPAddTask_80099bd0(uint32_t task) { return AxDspHle::AddTask(task); }

// Booting is treated as asserting the task, with the result dropped; a task of 0 changes nothing
// but is still logged.
void __DSP_boot_task_8009a330(uint32_t task) {
  AxDspHle::AssertTask(task);
  AudioLog::Line(fmt::format("__DSP_boot_task called: booted DSP task at 0x{:x}", task));
}

uint32_t DSPAssertTask_80099c40(uint32_t task) { return AxDspHle::AssertTask(task); }

void DSPSendMailToDSP_80099ae0(uint32_t mail) { AxDspHle::SendMailToDSP(mail); }

uint32_t DSPCheckMailToDSP_80099aa0() { return AxDspHle::CheckMailToDSP(); }

uint32_t DSPCheckMailFromDSP_80099ab0() { return AxDspHle::CheckMailFromDSP(); }

uint32_t DSPReadMailFromDSP_80099ac0() { return AxDspHle::ReadMailFromDSP(); }

void __AXOutInitDSP_80064160(CpuContext* ctx) {
  AxDspHle::InitForAXOut(ctx);
  AudioLog::Line("__AXOutInitDSP called: native AX/DSP HLE initialized.");
}
}
