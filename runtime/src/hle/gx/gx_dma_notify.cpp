// Records DMA-style guest RAM writes until the GX bridge consumes them.
#include "hle/gx/gx_dma_notify.h"

namespace GxDmaNotify {
std::vector<Notice>& RecordedNotices() {
  static std::vector<Notice> notices;
  return notices;
}
}  // namespace GxDmaNotify

void GxNotifyGuestRamDmaWrite(uint32_t guestAddr, uint32_t length) {
  if (length == 0) return;
  GxDmaNotify::RecordedNotices().push_back({guestAddr, length});
}
