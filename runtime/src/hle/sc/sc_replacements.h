// The SC (system configuration) queries: fixed answers, the aspect choice and the console identity's
// product area, game region, product code and serial.
#pragma once

#include <cstdint>
#include <string_view>

int32_t SCCheckStatus_HLE();
// 1 (16:9) unless [video] widescreen is false; then whether 16:9 forcing is requested.
int32_t SCGetAspectRatio_HLE();
int32_t SCGetEuRgb60Mode_HLE();
int32_t SCGetMplsMovieWatched_HLE();
// The code of the SC table entry named by the identity's AREA / GAME text; −1 when none matches.
int32_t SCGetProductArea_HLE();
int32_t SCGetProductGameRegion_HLE();
// The identity's CODE text copied to guest 0x806F4818, and that address; 0 when it is not guest memory.
uint32_t SCGetProductCode_HLE();
// 1 and the serial as a big-endian word when SERNO is 1 to 9 decimal digits; else 0.
int32_t SCGetProductSN_HLE(uint32_t serialOut);

// The lookups over the guest's SC tables, for a given text.
int32_t ScAreaCode(std::string_view area);
int32_t ScGameRegionCode(std::string_view region);
