// A growable byte buffer that either owns its memory or wraps memory it may not grow (mapped GPU ranges).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tessera {
struct ByteBuffer {
  uint8_t* data = nullptr;
  uint64_t length = 0;
  uint64_t capacity = 0;
  bool owned = true;

  ByteBuffer() = default;
  // Wraps `capacity` bytes at `memory` without owning them.
  ByteBuffer(uint8_t* memory, uint64_t wrappedCapacity) : data(memory), capacity(wrappedCapacity), owned(false) {}
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      reset();
      data = std::exchange(other.data, nullptr);
      length = std::exchange(other.length, 0);
      capacity = std::exchange(other.capacity, 0);
      owned = std::exchange(other.owned, true);
    }
    return *this;
  }
  ~ByteBuffer() { reset(); }

  // Back to an empty owned buffer.
  void reset() {
    if (owned) std::free(data);
    data = nullptr;
    length = capacity = 0;
    owned = true;
  }

  // Appends `count` bytes left for the caller to fill; returns where they start.
  uint8_t* append_uninitialized(uint64_t count) {
    reserve(length + count);
    uint8_t* start = data + length;
    length += count;
    return start;
  }
  void append(const void* bytes, uint64_t count) {
    if (count != 0) std::memcpy(append_uninitialized(count), bytes, count);
  }
  void append_zeros(uint64_t count) {
    if (count != 0) std::memset(append_uninitialized(count), 0, count);
  }

 private:
  // A wrapped buffer that runs full is a caller's fault that would corrupt the bytes behind it.
  void reserve(uint64_t needed) {
    if (needed <= capacity) return;
    if (!owned) std::abort();
    const uint64_t grown = data == nullptr ? needed : std::max(2 * capacity, needed);
    auto* memory = static_cast<uint8_t*>(std::realloc(data, grown));
    if (memory == nullptr) std::abort();
    data = memory;
    capacity = grown;
  }
};
}  // namespace tessera
