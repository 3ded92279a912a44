// The GX command buffer (FIFO), the display-list recorder and the big-endian write primitives on them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tessera::gx::fifo {
namespace detail {
extern uint8_t* sBufferData;
extern uint32_t sBufferSize;
extern uint32_t sBufferCapacity;
extern bool sInDisplayList;
extern uint8_t* sDlBuffer;
extern uint32_t sDlSize;
extern uint32_t sDlWritePos;
}  // namespace detail

inline constexpr uint32_t kInitialCapacity = 64 * 1024;
// The FIFO never grows past this; appends that would are dropped with one warning.
inline constexpr uint32_t kMaxCapacity = 256u * 1024 * 1024;

// Fresh 64 KiB FIFO, recording off, CP register cache cleared. Game thread only, like everything here.
void init();
// Slow path of a FIFO append: grows the storage (doubling, capped) and appends, or drops the bytes with a
// warning once per cause when the size would overflow, pass the cap, or the allocation fails.
void write_data_grow(const void* data, uint32_t length);
void begin_display_list(uint8_t* buffer, uint32_t size);
// Pads the list with zero bytes to a multiple of 32 (never past its bound) and returns that size.
uint32_t end_display_list();
bool in_display_list();
// Decodes everything waiting in the FIFO, splitting staging batches as needed.
void drain();
// Decodes a list at once (after a drain), continued across staging batches like the drain.
void execute_list(const uint8_t* data, uint32_t size, bool byteSwap);
uint8_t* get_buffer_data();
uint32_t get_buffer_size();
void clear_buffer();

// Appends whole or not at all: to the recording list, else to the FIFO.
inline void put_bytes(const void* bytes, uint32_t length) {
  using namespace detail;
  if (sInDisplayList) {
    if (length > sDlSize - sDlWritePos) return;
    std::memcpy(sDlBuffer + sDlWritePos, bytes, length);
    sDlWritePos += length;
  } else if (length <= sBufferCapacity - sBufferSize) {
    std::memcpy(sBufferData + sBufferSize, bytes, length);
    sBufferSize += length;
  } else {
    write_data_grow(bytes, length);
  }
}

inline void put_u8(uint8_t value) { put_bytes(&value, 1); }
inline void put_u16(uint16_t value) {
  value = __builtin_bswap16(value);
  put_bytes(&value, 2);
}
inline void put_u32(uint32_t value) {
  value = __builtin_bswap32(value);
  put_bytes(&value, 4);
}
inline void put_u64(uint64_t value) {
  value = __builtin_bswap64(value);
  put_bytes(&value, 8);
}
inline void put_f32(float value) { put_u32(std::bit_cast<uint32_t>(value)); }
}  // namespace tessera::gx::fifo
