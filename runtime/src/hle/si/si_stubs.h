// Replacements of the guest's serial-interface (SI) library: the host has no SI hardware, so they only log.
#pragma once

#include <cstdint>

extern "C" {
void SIInit_800a3e30();
void HLE_SISetSamplingRate_800a4780(uint32_t msec);
}
