// The FST reservation inside MEM2.
#include "hle/dvd/fst_reservation.h"

// Places a fixed-size block near the top of the MEM2 region, or leaves both globals 0 when no such
// region is large enough.
uint32_t g_dvdFstReservedBase = 0;
uint32_t g_dvdFstReservedSize = 0;

void SeedDvdFstReservation(const Memory::Config& config) {
  g_dvdFstReservedBase = 0;
  g_dvdFstReservedSize = 0;
  for (const Memory::RegionConfig& region : config.regions) {
    if (region.name != "MEM2" || region.size < kDvdFstReservationBytes + kDvdFstReservationTopGap) continue;
    // A 0x4000000-byte region at 0x90000000 gives 0x93DC0000.
    g_dvdFstReservedBase =
        region.base + static_cast<uint32_t>(region.size) - kDvdFstReservationBytes - kDvdFstReservationTopGap;
    g_dvdFstReservedSize = kDvdFstReservationBytes;
  }
}
