// The console's two main-RAM banks and their three views: physical, cached and uncached.
#pragma once

#include <cstdint>

namespace MainRam {
struct Bank {
  uint32_t physical;
  uint32_t cached;
  uint32_t uncached;
  uint32_t byteCount;
};
inline constexpr Bank kMem1{0x00000000, 0x80000000, 0xC0000000, 0x01800000};
inline constexpr Bank kMem2{0x10000000, 0x90000000, 0xD0000000, 0x08000000};
inline constexpr Bank kBanks[] = {kMem1, kMem2};
}  // namespace MainRam
