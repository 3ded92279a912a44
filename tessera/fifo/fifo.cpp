// The FIFO storage and the display-list recorder.
#include "tessera/fifo/fifo.h"

#include <algorithm>
#include <cstdlib>

#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/fifo/cp_register_cache.h"

namespace tessera::gx::fifo {
namespace detail {
// Holds the state behind the header's inline put_bytes, which writes to the display list while one
// is being recorded and to the heap FIFO otherwise. Appends that fit are copied there in place;
// write_data_grow takes the ones that do not fit the FIFO. Recording only redirects the writes, so
// bytes already waiting in the FIFO stay as they are until end_display_list switches back.
// clear_buffer empties the FIFO but keeps its storage.
uint8_t* sBufferData = nullptr;
uint32_t sBufferSize = 0;
uint32_t sBufferCapacity = 0;
bool sInDisplayList = false;
uint8_t* sDlBuffer = nullptr;
uint32_t sDlSize = 0;
uint32_t sDlWritePos = 0;
}  // namespace detail

namespace {
constexpr Module Log{"tessera::gx"};

void leave_display_list() {
  detail::sInDisplayList = false;
  detail::sDlBuffer = nullptr;
  detail::sDlSize = 0;
  detail::sDlWritePos = 0;
}

// One warning per cause; the dropped bytes are lost either way.
void warn_dropped(WarningCap& cap, uint32_t length) {
  if (cap.allows()) Log.warn("FIFO append of {} bytes dropped: {} (further drops of this kind are silent)", length, cap.cause);
}
}  // namespace

void init() {
  using namespace detail;
  reset_cp_register_cache();
  std::free(sBufferData);
  sBufferData = static_cast<uint8_t*>(std::malloc(kInitialCapacity));
  sBufferSize = 0;
  // With a capacity of 0, the next non-empty append goes to write_data_grow, which tries again:
  // realloc of a null pointer allocates.
  sBufferCapacity = sBufferData == nullptr ? 0 : kInitialCapacity;
  if (sBufferData == nullptr) Log.error("FIFO allocation of {} bytes failed", kInitialCapacity);
  leave_display_list();
}

void write_data_grow(const void* data, uint32_t length) {
  using namespace detail;
  static WarningCap atLimit{"the FIFO is at its size limit", 1};
  static WarningCap notGrown{"the FIFO storage could not grow", 1};
  // Summed in 64 bits, as a 32-bit sum could wrap and slip under the cap.
  const uint64_t needed = uint64_t{sBufferSize} + length;
  if (needed > kMaxCapacity) return warn_dropped(atLimit, length);
  // A full 65536-byte FIFO that takes 4 more bytes grows to 131072; an append of 200000 bytes to
  // an empty one gets exactly 200000.
  const auto capacity = static_cast<uint32_t>(std::min<uint64_t>(
      std::max<uint64_t>(2 * uint64_t{sBufferCapacity}, needed), kMaxCapacity));
  auto* grown = static_cast<uint8_t*>(std::realloc(sBufferData, capacity));
  // A failed realloc leaves the old block valid, so the members change only after success and the
  // waiting bytes survive.
  if (grown == nullptr) return warn_dropped(notGrown, length);
  std::memcpy(grown + sBufferSize, data, length);
  sBufferData = grown;
  sBufferSize += length;
  sBufferCapacity = capacity;
}

void begin_display_list(uint8_t* buffer, uint32_t size) {
  detail::sInDisplayList = true;
  detail::sDlBuffer = buffer;
  // A bound of 0 makes put_bytes drop every non-empty append instead of writing through the null
  // pointer.
  detail::sDlSize = buffer == nullptr ? 0 : size;
  detail::sDlWritePos = 0;
}

uint32_t end_display_list() {
  using namespace detail;
  sInDisplayList = false;
  // Rounds up to 32: position 33 gives 64 and position 32 stays. With a bound of 40, position 33
  // ends at 40 after seven zero bytes.
  const uint64_t padded = (uint64_t{sDlWritePos} + 31) & ~uint64_t{31};
  // A bound that is not a multiple of 32 stops the padding; the size never claims bytes past it.
  const auto end = static_cast<uint32_t>(std::min<uint64_t>(padded, sDlSize));
  if (end > sDlWritePos) std::memset(sDlBuffer + sDlWritePos, 0, end - sDlWritePos);
  leave_display_list();
  return end;
}

bool in_display_list() { return detail::sInDisplayList; }
uint8_t* get_buffer_data() { return detail::sBufferData; }
uint32_t get_buffer_size() { return detail::sBufferSize; }
void clear_buffer() { detail::sBufferSize = 0; }
}  // namespace tessera::gx::fifo
