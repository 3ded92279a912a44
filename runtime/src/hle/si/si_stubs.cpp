// SI stubs: one log line per call.
#include "hle/si/si_stubs.h"

#include "logging/log_line.h"

extern "C" {
void SIInit_800a3e30() {
  LogLine("os", "SIInit_800a3e30 called: skipping MMIO register setup and controller detection");
}

void HLE_SISetSamplingRate_800a4780(uint32_t msec) {
  LogLine("os", "HLE_SISetSamplingRate_800a4780 called: msec={}: Stubbed success.", msec);
}
}
