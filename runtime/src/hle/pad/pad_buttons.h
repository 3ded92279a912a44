// The PAD button bits of a pad status record, and the order the mapping and keyboard tables keep them in.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint16_t kPadLeft = 0x01, kPadRight = 0x02, kPadDown = 0x04, kPadUp = 0x08, kPadZ = 0x10;
inline constexpr uint16_t kPadR = 0x20, kPadL = 0x40, kPadA = 0x100, kPadB = 0x200, kPadX = 0x400;
inline constexpr uint16_t kPadY = 0x800, kPadStart = 0x1000;

inline constexpr std::array<uint16_t, 12> kPadButtonOrder = {kPadA,  kPadB,    kPadX,    kPadY,
                                                            kPadStart, kPadZ, kPadL,    kPadR,
                                                            kPadUp, kPadDown, kPadLeft, kPadRight};
