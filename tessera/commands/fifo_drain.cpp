// Draining the FIFO, and decoding called lists, through the command processor across staging batches.
#include "tessera/commands/fifo_drain.h"

#include "tessera/commands/command_processor.h"
#include "tessera/fifo/fifo.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/staging.h"

namespace tessera::gx::fifo {
namespace {
// Decodes size bytes, splitting the staging batch whenever a draw did not fit. Returns when all is consumed.
void process_all(const uint8_t* data, uint32_t size, bool byteSwap) {
  uint32_t done = process(data, size, byteSwap);
  while (done < size) {
    gfx::split_staging_batch();
    const uint32_t n = process(data + done, size - done, byteSwap);
    if (n == 0) throw gfx::StagingCapacityError("FIFO draw does not fit after capacity submission");
    done += n;
  }
}
}  // namespace

void decode_buffer() {
  wait_for_frame_worker_sealed();
  if (detail::sBufferSize == 0) return;
  process_all(detail::sBufferData, detail::sBufferSize, true);
  detail::sBufferSize = 0;
}

void decode_list(const uint8_t* data, uint32_t size, bool byteSwap) {
  if (data == nullptr || size == 0) return;
  process_all(data, size, byteSwap);
}
}  // namespace tessera::gx::fifo
