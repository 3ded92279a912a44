// Title installation queries: every title counts as installed.
#pragma once

#include <cstdint>

int32_t OS__IsTitleInstalled(uint32_t titleIdHigh, uint32_t titleIdLow);
// Writes the word 3 to a non-zero, mapped output.
int32_t OS__CheckInstall(uint32_t blocks, uint32_t titleIdHigh, uint32_t titleIdLow, uint32_t output);
