// Recorders of the gather-pipe stream and of the guest-RAM write notices, installed for every test (and no listener
// of cache-range syncs).
#pragma once

#include <cstdint>
#include <vector>

#include "memory/guest_ram_writes.h"

namespace GxFifo {
// One call received by the gather pipe.
struct Write {
  enum class Kind : uint8_t { Byte, Half, Word, Float, Burst };
  Kind kind;
  uint32_t value;              // the argument (a float's bit pattern); the length for a burst
  std::vector<uint8_t> bytes;  // what the call appended to the stream
};
// The calls in order.
std::vector<Write>& RecordedWrites();
}  // namespace GxFifo

namespace GxDmaNotify {
struct Notice {
  uint32_t guestAddr;
  uint32_t length;
};
// The latest notices in order (a long run keeps only the newest few thousand).
std::vector<Notice>& RecordedNotices();

// Hands the notices to `listener` instead of the recorder while it lives.
class ScopedListener {
 public:
  explicit ScopedListener(GxGuestWrite::NoticeListener listener);
  ~ScopedListener();
  ScopedListener(const ScopedListener&) = delete;
  ScopedListener& operator=(const ScopedListener&) = delete;
};
}  // namespace GxDmaNotify
