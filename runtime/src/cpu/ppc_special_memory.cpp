// Reservation pair, byte-reversed forms, stfiwx and dcbz over the table-form fast paths.
#include "cpu/ppc_special_memory.h"

#include <bit>
#include <cstring>

#include "cpu/cpu_context.h"
#include "cpu/ppc_integer.h"
#include "memory/memory.h"

uint32_t g_reservationAddr = 0;
bool g_hasReservation = false;

namespace {
constexpr uint32_t kCacheBlockBytes = 32;
struct CacheBlock {
  uint8_t bytes[kCacheBlockBytes];
};
}  // namespace

extern "C" {
uint32_t PPC_Lwarx(uint32_t guestAddr) {
  g_reservationAddr = guestAddr;
  g_hasReservation = true;
  return MemoryInline::Read32(guestAddr);
}

uint32_t PPC_Stwcx(uint32_t guestAddr, uint32_t value) {
  const bool success = g_hasReservation && g_reservationAddr == guestAddr;
  g_hasReservation = false;
  if (success) MemoryInline::Write32(guestAddr, value);
  if (CpuContext* ctx = CurrentCpuContextOrNull()) {
    const uint32_t field = (success ? 0x2u : 0u) | ((ctx->xer & kXerSo) ? 0x1u : 0u);
    ctx->cr = (ctx->cr & 0x0FFFFFFFu) | (field << 28);
  }
  return success ? 1 : 0;
}

uint32_t PPC_LoadWordByteReverse(uint32_t guestAddr) { return __builtin_bswap32(MemoryInline::Read32(guestAddr)); }
uint32_t PPC_LoadHalfwordByteReverse(uint32_t guestAddr) {
  return __builtin_bswap16(MemoryInline::Read16(guestAddr));
}
void PPC_StoreWordByteReverse(uint32_t guestAddr, uint32_t value) {
  MemoryInline::Write32(guestAddr, __builtin_bswap32(value));
}
void PPC_StoreHalfwordByteReverse(uint32_t guestAddr, uint32_t value) {
  MemoryInline::Write16(guestAddr, __builtin_bswap16(static_cast<uint16_t>(value)));
}

void PPC_Stfiwx(uint32_t guestAddr, double frS) {
  MemoryInline::Write32(guestAddr, static_cast<uint32_t>(std::bit_cast<uint64_t>(frS)));
}

// The block goes through the same writable-page test as every guarded store (an aligned block never spans
// two pages), so an executable page sends it to the word writes and their guard.
uint32_t memset_zero_32(uint32_t guestAddr) {
  if (uint8_t* host = MemoryInline::WritableHost<CacheBlock>(guestAddr)) {
    std::memset(host, 0, kCacheBlockBytes);
    return 0;
  }
  for (uint32_t offset = 0; offset < kCacheBlockBytes; offset += 4) Memory::Write32(guestAddr + offset, 0);
  return 0;
}
}
