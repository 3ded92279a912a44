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
// the callers small) with all its checks, slow paths and faults. Make it just before the accesses and drop it before guest code runs: the tables it was
// checked against may change then.
class PlainRecord {
 public:
  PlainRecord(uint32_t guestAddr, uint32_t byteCount) : base_(guestAddr), host_(PlainRamHost(guestAddr, byteCount)) {}

  // Whether the record is plain RAM (and so mapped).
  bool IsPlain() const { return host_ != nullptr; }

  uint32_t Word(uint32_t offset) const {
    if (host_ == nullptr) [[unlikely]] {
      return Memory::Read32(base_ + offset);
    }
    uint32_t raw;
    std::memcpy(&raw, host_ + offset, sizeof(raw));
    return __builtin_bswap32(raw);
  }
  void SetWord(uint32_t offset, uint32_t value) const {
    if (host_ == nullptr) [[unlikely]] {
      Memory::Write32(base_ + offset, value);
      return;
    }
    const uint32_t raw = __builtin_bswap32(value);
    std::memcpy(host_ + offset, &raw, sizeof(raw));
  }
  uint16_t Half(uint32_t offset) const {
    if (host_ == nullptr) [[unlikely]] {
      return Memory::Read16(base_ + offset);
    }
    uint16_t raw;
    std::memcpy(&raw, host_ + offset, sizeof(raw));
    return __builtin_bswap16(raw);
  }
  void SetHalf(uint32_t offset, uint16_t value) const {
    if (host_ == nullptr) [[unlikely]] {
      Memory::Write16(base_ + offset, value);
      return;
    }
    const uint16_t raw = __builtin_bswap16(value);
    std::memcpy(host_ + offset, &raw, sizeof(raw));
  }

 private:
  uint32_t base_;
  uint8_t* host_;
};
}  // namespace MemoryInline
