// What the fault reports of guest memory tell of the guest code that is running, supplied by the cpu layer.
#pragma once

#include <cstdint>

struct CpuContext;

namespace Memory {
struct RunningCode {
  const CpuContext* context = nullptr;  // the thread's current register record, null when none
  uint32_t translatedAddress = 0;       // the registration executing, 0 when none
  uint32_t pc = 0;
  uint32_t lr = 0;
  uint32_t gpr[32] = {};
};

// Installed at start-up; until then no guest code is known to run. Fault paths only: it copies registers.
using RunningCodeSource = RunningCode (*)();
void InstallRunningCodeSource(RunningCodeSource source);
RunningCode CurrentRunningCode();
}  // namespace Memory
