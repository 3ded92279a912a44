// The boot-time MEM2 block that receives the published FST.
#pragma once

#include <cstdint>

#include "memory/memory_regions.h"

// 0x200000 bytes ending 0x40000 below the top of MEM2; both 0 when there is no MEM2 region.
extern uint32_t g_dvdFstReservedBase;
extern uint32_t g_dvdFstReservedSize;

inline constexpr uint32_t kDvdFstReservationBytes = 0x200000;
inline constexpr uint32_t kDvdFstReservationTopGap = 0x40000;

// Sets the block from the "MEM2" region of the guest layout; start-up calls it after mapping guest memory.
void SeedDvdFstReservation(const Memory::Config& config);
