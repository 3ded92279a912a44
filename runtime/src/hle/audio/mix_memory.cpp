// The mix address rule: MEM1 at 0x00000000, 0x80000000 and 0xC0000000; MEM2 at 0x10000000, 0x90000000 and
// 0xD0000000; a range of at most 0x2000000 words that does not wrap.
#include "hle/audio/mix_memory.h"

#include <immintrin.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "hle/audio/aram_window.h"
#include "logging/log_line.h"
#include "memory/access_violation.h"
#include "memory/big_endian_bytes.h"
#include "memory/memory.h"

namespace AxDspHle {
// Moves sample data between guest memory and host buffers for the mixer, on the guest thread or on
// a mix worker. Accessors first ask MixHostPointer for a direct host pointer covering the whole
// range. Failing that, this per-thread flag decides: a worker logs the access and gets zeros or
// drops the write, while another thread goes through Memory, where a bad address faults. The flag
// starts false on every thread, so a worker has to set it before using these functions.
thread_local bool t_onMixWorker = false;

namespace {
CappedLog g_mixAddressOutOfRangeLog;

constexpr uint64_t kMem1Bytes = 0x1800000;
constexpr uint64_t kMem2Bytes = 0x8000000;
// Comes to 0x8000000 bytes, the same as a whole MEM2 window.
constexpr uint64_t kMaxBytes = uint64_t{0x2000000} * 4;

struct MixWindow {
  uint32_t start;
  uint64_t byteCount;
  // Points at the base variable instead of holding the base, so the constant table sees the value
  // current at each lookup; a null base disables the window.
  uint8_t* const* view;
};
constexpr MixWindow kWindows[] = {
    {0x00000000, kMem1Bytes, &g_mixMem1}, {0x80000000, kMem1Bytes, &g_mixMem1},
    {0xC0000000, kMem1Bytes, &g_mixMem1}, {0x10000000, kMem2Bytes, &g_mixMem2},
    {0x90000000, kMem2Bytes, &g_mixMem2}, {0xD0000000, kMem2Bytes, &g_mixMem2},
};

uint32_t LoadBig32(const uint8_t* p) { return static_cast<uint32_t>(BigEndian::Load(p, 4)); }
void StoreBig32(uint8_t* p, uint32_t value) { BigEndian::Store(p, value, 4); }

// Copies `count` 16-bit words reversing the two bytes of each: big-endian guest words to host order and back.
void CopySwappingWordBytes(void* to, const void* from, uint64_t count) {
  auto* out = static_cast<uint8_t*>(to);
  const auto* in = static_cast<const uint8_t*>(from);
  // The shuffle works within each 128-bit half separately, which is why the 16 indices appear
  // twice.
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                        9, 8, 11, 10, 13, 12, 15, 14);
  uint64_t i = 0;
  // Handles 16 words, 32 bytes, per round with unaligned access. For 35 words it runs twice and
  // leaves 3 to the scalar loop.
  for (; i + 16 <= count; i += 16) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_shuffle_epi8(words, swap));
  }
  for (; i < count; ++i) {
    out[2 * i] = in[2 * i + 1];
    out[2 * i + 1] = in[2 * i];
  }
}

// The guest-thread path word by word; a range past the end of the address space faults instead of wrapping.
void CheckGuestPathRange(uint32_t guestAddr, uint64_t byteCount) {
  // Summed in 64 bits. A range may end exactly at the top: 4 bytes at 0xFFFFFFFC pass, 8 bytes
  // throw.
  if (uint64_t{guestAddr} + byteCount > (uint64_t{1} << 32)) {
    throw Memory::AccessViolation(guestAddr, byteCount, "mixer buffer runs past the end of the address space");
  }
}
}  // namespace

// Returns null unless the whole range fits in one window whose view is present; an empty range
// also gives null.
uint8_t* MixHostPointer(uint32_t guestAddr, uint64_t byteCount) {
  if (byteCount == 0 || byteCount > kMaxBytes || guestAddr + byteCount > (uint64_t{1} << 32)) return nullptr;
  for (const MixWindow& window : kWindows) {
    uint64_t offset = uint64_t{guestAddr} - window.start;
    // The first test matters because the offset wraps to a huge value below the window's start.
    // For 8 bytes at 0x817FFFFC the offset is 0x17FFFFC, and the end, 0x1800004, exceeds the
    // 0x1800000 bytes of MEM1, so the range is refused.
    if (guestAddr >= window.start && offset + byteCount <= window.byteCount && *window.view != nullptr) {
      return *window.view + offset;
    }
  }
  return nullptr;
}

void ReportMixAddressOutOfRange(uint32_t guestAddr, uint64_t byteCount) {
  if (!g_mixAddressOutOfRangeLog.Allows(1)) return;
  std::fprintf(stderr, "[audio] worker skipped a guest access outside MEM1/MEM2 at 0x%08X (%zu bytes)\n", guestAddr,
               static_cast<size_t>(byteCount));
  std::fflush(stderr);
}

// The range is handled as a unit: on a worker, one that runs past a window's end yields zeros
// throughout, so the destination is filled either way.
void ReadGuestS32Buffer(uint32_t guestAddr, int32_t* destination, uint64_t count) {
  if (const uint8_t* host = MixHostPointer(guestAddr, count * 4)) {
    for (uint64_t i = 0; i < count; ++i) destination[i] = static_cast<int32_t>(LoadBig32(host + 4 * i));
  } else if (t_onMixWorker) {
    ReportMixAddressOutOfRange(guestAddr, count * 4);
    std::memset(destination, 0, count * sizeof(int32_t));
  } else {
    CheckGuestPathRange(guestAddr, count * 4);
    for (uint64_t i = 0; i < count; ++i) {
      destination[i] = static_cast<int32_t>(Memory::Read32(guestAddr + static_cast<uint32_t>(4 * i)));
    }
  }
}

void WriteGuestS32Buffer(uint32_t guestAddr, const int32_t* source, uint64_t count) {
  // Address 0 means no buffer. It needs its own test because 0 lies inside the first MEM1 window
  // and would otherwise be written.
  if (guestAddr == 0) return;
  if (uint8_t* host = MixHostPointer(guestAddr, count * 4)) {
    for (uint64_t i = 0; i < count; ++i) StoreBig32(host + 4 * i, static_cast<uint32_t>(source[i]));
  } else if (t_onMixWorker) {
    ReportMixAddressOutOfRange(guestAddr, count * 4);
  } else {
    CheckGuestPathRange(guestAddr, count * 4);
    for (uint64_t i = 0; i < count; ++i) {
      Memory::Write32(guestAddr + static_cast<uint32_t>(4 * i), static_cast<uint32_t>(source[i]));
    }
  }
}

void MixWrite16(uint32_t guestAddr, uint16_t value) {
  if (uint8_t* host = MixHostPointer(guestAddr, 2)) {
    // High byte first: 0x1234 is stored as 0x12, 0x34.
    host[0] = static_cast<uint8_t>(value >> 8);
    host[1] = static_cast<uint8_t>(value);
  } else if (t_onMixWorker) {
    ReportMixAddressOutOfRange(guestAddr, 2);
  } else {
    CheckGuestPathRange(guestAddr, 2);
    Memory::Write16(guestAddr, value);
  }
}

uint16_t MixRead16(uint32_t guestAddr) {
  if (const uint8_t* host = MixHostPointer(guestAddr, 2)) return static_cast<uint16_t>(BigEndian::Load(host, 2));
  if (t_onMixWorker) {
    ReportMixAddressOutOfRange(guestAddr, 2);
    return 0;
  }
  CheckGuestPathRange(guestAddr, 2);
  return Memory::Read16(guestAddr);
}

bool MixRangeInAddressSpace(uint32_t guestAddr, uint64_t byteCount) {
  if (uint64_t{guestAddr} + byteCount <= (uint64_t{1} << 32)) return true;
  // Off the worker this throws, as it tests the same condition that just failed, so the report and
  // the false result are reached on a worker alone.
  if (!t_onMixWorker) CheckGuestPathRange(guestAddr, byteCount);
  ReportMixAddressOutOfRange(guestAddr, byteCount);
  return false;
}

void ReadGuestU16Words(uint32_t guestAddr, uint16_t* destination, uint64_t count) {
  if (const uint8_t* host = MixHostPointer(guestAddr, count * 2)) {
    CopySwappingWordBytes(destination, host, count);
    return;
  }
  if (!MixRangeInAddressSpace(guestAddr, count * 2)) {
    std::memset(destination, 0, count * sizeof(uint16_t));
    return;
  }
  // Unlike the 32-bit reader, this falls back word by word, so on a worker the words inside a
  // window are still read and the others become 0. The range check above keeps the 32-bit address
  // from wrapping.
  for (uint64_t i = 0; i < count; ++i) destination[i] = MixRead16(guestAddr + static_cast<uint32_t>(2 * i));
}

// Mirrors ReadGuestU16Words: on a worker, a range past the address space is dropped whole, while
// one that merely leaves a window loses just the words outside it.
void WriteGuestU16Words(uint32_t guestAddr, const uint16_t* source, uint64_t count) {
  if (uint8_t* host = MixHostPointer(guestAddr, count * 2)) {
    CopySwappingWordBytes(host, source, count);
    return;
  }
  if (!MixRangeInAddressSpace(guestAddr, count * 2)) return;
  for (uint64_t i = 0; i < count; ++i) MixWrite16(guestAddr + static_cast<uint32_t>(2 * i), source[i]);
}
}  // namespace AxDspHle
