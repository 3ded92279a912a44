// String loads and stores through the byte fast paths of the table-form accessors.
#include "cpu/ppc_string.h"

#include "cpu/cpu_context.h"
#include "cpu/ppc_integer.h"
#include "memory/memory.h"

namespace {
// String instructions move bytes between guest memory and consecutive registers, four bytes to a
// register. The immediate forms take their count from the instruction and the indexed forms from
// the XER field, then both share one load loop and one store loop.
uint32_t ImmediateCount(uint32_t nb) { return nb == 0 ? 32 : nb; }

void LoadString(uint32_t rD, uint32_t guestAddr, uint32_t byteCount) {
  CpuContext* ctx = CurrentCpuContextOrNull();
  // A zero count, possible only from XER, leaves rD untouched.
  if (ctx == nullptr || byteCount == 0) return;
  uint32_t r = rD & 31;
  uint32_t accumulator = 0;
  for (uint32_t i = 0; i < byteCount; ++i) {
    accumulator = (accumulator << 8) | MemoryInline::Read8(guestAddr + i);
    // A register is written only once its four bytes are read, so a fault midway leaves earlier
    // registers loaded and the current one unchanged.
    if ((i & 3) == 3) {
      ctx->r[r] = accumulator;
      r = (r + 1) & 31;
      accumulator = 0;
    }
  }
  // Left-over bytes go to the top and the rest is zero: 6 bytes leave 2, shifted left by 16.
  if ((byteCount & 3) != 0) ctx->r[r] = accumulator << (32 - 8 * (byteCount & 3));
}

uint32_t XerByteCount(const CpuContext* ctx) { return ctx != nullptr ? ctx->xer & kXerByteCount : 0; }
}  // namespace

void StoreString(uint32_t rS, uint32_t guestAddr, uint32_t byteCount) {
  const CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return;
  uint32_t r = rS & 31;
  for (uint32_t i = 0; i < byteCount; ++i) {
    // Bytes 0 to 3 of a register use shifts 24, 16, 8 and 0.
    const uint32_t shift = 24 - 8 * (i & 3);
    MemoryInline::Write8(guestAddr + i, static_cast<uint8_t>(ctx->r[r] >> shift));
    if ((i & 3) == 3) r = (r + 1) & 31;
  }
}

extern "C" {
void PPC_Lswi(uint32_t rD, uint32_t guestAddr, uint32_t nb) { LoadString(rD, guestAddr, ImmediateCount(nb)); }
void PPC_Lswx(uint32_t rD, uint32_t guestAddr) {
  LoadString(rD, guestAddr, XerByteCount(CurrentCpuContextOrNull()));
}
void PPC_Stswi(uint32_t rS, uint32_t guestAddr, uint32_t nb) { StoreString(rS, guestAddr, ImmediateCount(nb)); }
void PPC_Stswx(uint32_t rS, uint32_t guestAddr) {
  StoreString(rS, guestAddr, XerByteCount(CurrentCpuContextOrNull()));
}
}
