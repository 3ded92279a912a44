// The console GX API's render-mode record.
#pragma once

#include <cstdint>

// 60 bytes, as the game lays it out.
struct GXRenderModeObj {
  uint32_t viTVmode;
  uint16_t fbWidth;
  uint16_t efbHeight;
  uint16_t xfbHeight;
  uint16_t viXOrigin;
  uint16_t viYOrigin;
  uint16_t viWidth;
  uint16_t viHeight;
  uint32_t xFBmode;
  uint8_t field_rendering;
  uint8_t aa;
  uint8_t sample_pattern[12][2];
  uint8_t vfilter[7];
};
static_assert(sizeof(GXRenderModeObj) == 60);
