// Notices that guest RAM was written by DMA or a cache operation rather than by guest stores.
#pragma once

#include <cstdint>
#include <vector>

// Guest thread only; length 0 does nothing.
void GxNotifyGuestRamDmaWrite(uint32_t guestAddr, uint32_t length);

namespace GxDmaNotify {
struct Notice {
  uint32_t guestAddr;
  uint32_t length;
};
// Stand-in for the GX bridge's texture invalidation until it lands: records the latest notices in order.
std::vector<Notice>& RecordedNotices();
}  // namespace GxDmaNotify
