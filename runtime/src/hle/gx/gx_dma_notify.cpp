// Records DMA-style guest RAM writes until the GX bridge consumes them.
#include "hle/gx/gx_dma_notify.h"

#include <cstddef>

namespace GxDmaNotify {
// A game announces cache ranges every frame: the record keeps the latest notices, not all of a run's.
constexpr std::size_t kKeptNoticeCount = 4096;

std::vector<Notice>& RecordedNotices() {
  static std::vector<Notice> notices;
  return notices;
}
}  // namespace GxDmaNotify

void GxNotifyGuestRamDmaWrite(uint32_t guestAddr, uint32_t length) {
  if (length == 0) return;
  std::vector<GxDmaNotify::Notice>& notices = GxDmaNotify::RecordedNotices();
  if (notices.size() >= GxDmaNotify::kKeptNoticeCount) {
    notices.erase(notices.begin(), notices.begin() + GxDmaNotify::kKeptNoticeCount / 2);
  }
  notices.push_back({guestAddr, length});
}
