// The SC (system configuration) entries whose answers do not depend on the console's settings file.
#pragma once

#include <cstdint>

int32_t SCCheckStatus_HLE();
// 1 (16:9) with widescreen or forced 16:9 output, else 0.
int32_t SCGetAspectRatio_HLE();
int32_t SCGetEuRgb60Mode_HLE();
