// Guest records in plain RAM: a range checked once against the fast tables, then read and written big-endian
// through its host address, so a run of field accesses pays for one check instead of one per field.
#pragma once

#include <cstdint>
#include <cstring>

#include "memory/memory.h"

namespace MemoryInline {
// Host address of [guestAddr, guestAddr + byteCount) when every load and store in it would take the inline fast
// path with nothing left to check: one MiB, readable with no deferred read, writable with no guarded page. Null
// otherwise, and for an empty range or one of more than a MiB.
inline uint8_t* PlainRamHost(uint32_t guestAddr, uint32_t byteCount) {
  if (byteCount - 1 >= kMiBBytes) return nullptr;
  // A range that wraps past the top of the space ends in another MiB too.
  const uint32_t mib = guestAddr >> kMiBShift;
  if (((guestAddr + (byteCount - 1)) >> kMiBShift) != mib) return nullptr;
  const uintptr_t readable = LoadEntry(g_fullReadablePageBias[mib]);
  if (readable == 0 || LoadEntry(g_fullWritablePageBias[mib]) != readable) return nullptr;
  return reinterpret_cast<uint8_t*>(readable + guestAddr - 1);
}

// The fields of one guest record, at offsets below the size it was made with. When the whole record is plain RAM
// every access goes straight to its host bytes; otherwise each takes the ordinary accessor (out of line, to keep
// the callers small) with all its checks, slow paths and faults. Make it just before the accesses and drop it
// before guest code runs: the tables it was checked against may change then.
class PlainRecord {
 public:
  PlainRecord(uint32_t guestAddr, uint32_t byteCount) : base_(guestAddr), host_(PlainRamHost(guestAddr, byteCount)) {}

  uint32_t Address() const { return base_; }
  // Whether the record is plain RAM (and so mapped).
  bool IsPlain() const { return host_ != nullptr; }

  uint32_t Word(uint32_t offset) const {
    if (host_ == nullptr) [[unlikely]] {
      return Memory::Read32(base_ + offset);
    }
    return Load<uint32_t>(offset);
  }
  void SetWord(uint32_t offset, uint32_t value) const {
    if (host_ == nullptr) [[unlikely]] {
      return Memory::Write32(base_ + offset, value);
    }
    Store(offset, value);
  }
  uint16_t Half(uint32_t offset) const {
    if (host_ == nullptr) [[unlikely]] {
      return Memory::Read16(base_ + offset);
    }
    return Load<uint16_t>(offset);
  }
  void SetHalf(uint32_t offset, uint16_t value) const {
    if (host_ == nullptr) [[unlikely]] {
      return Memory::Write16(base_ + offset, value);
    }
    Store(offset, value);
  }

 private:
  template <typename T>
  T Load(uint32_t offset) const {
    T raw;
    std::memcpy(&raw, host_ + offset, sizeof(T));
    return ByteSwap(raw);
  }
  template <typename T>
  void Store(uint32_t offset, T value) const {
    const T raw = ByteSwap(value);
    std::memcpy(host_ + offset, &raw, sizeof(T));
  }

  uint32_t base_;
  uint8_t* host_;
};
}  // namespace MemoryInline
