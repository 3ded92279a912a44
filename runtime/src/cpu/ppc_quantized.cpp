// The context-reading quantized entries and the out-of-line fallbacks.
#include "cpu/ppc_quantized.h"

#include <cstdio>
#include <cstdlib>

#include "cpu/cpu_context.h"

namespace PsqDetail {
void AbortReservedType(const char* operation, uint32_t gqr) {
  std::fprintf(stderr, "[runtime] %s: reserved quantization type in GQR value 0x%08x\n", operation, gqr);
  std::fflush(stderr);
  std::abort();
}
}  // namespace PsqDetail

namespace {
// Fetches the GQR for both context-reading entries; the index wraps to its low three bits, so 9
// reads gqr[1].
uint32_t CurrentGqr(const char* operation, uint32_t gqrIndex) {
  const CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) {
    std::fprintf(stderr, "[runtime] %s without a current CPU context\n", operation);
    std::fflush(stderr);
    std::abort();
  }
  return ctx->gqr[gqrIndex & 7];
}
}  // namespace

extern "C" {
double PPC_PsqL(uint32_t guestAddr, uint32_t w, uint32_t gqrIndex) {
  const uint32_t gqr = CurrentGqr("psq_l", gqrIndex);
  // W is a template argument, so the run-time w picks an instantiation here. The fallback decodes
  // the GQR itself and never returns to the entry templates that defer to this function.
  return w != 0 ? PPC_PsqLStateFallback<1, 0, false>(gqr, guestAddr) : PPC_PsqLStateFallback<0, 0, false>(gqr, guestAddr);
}

void PPC_PsqSt(uint32_t guestAddr, double value, uint32_t w, uint32_t gqrIndex) {
  const uint32_t gqr = CurrentGqr("psq_st", gqrIndex);
  if (w != 0) {
    PPC_PsqStStateFallback<1, 0, false>(gqr, guestAddr, value);
  } else {
    PPC_PsqStStateFallback<0, 0, false>(gqr, guestAddr, value);
  }
}

void PpcStorePairPsqU8Scale61Fallback(uint32_t guestAddr, double value) {
  PsqDetail::StorePair<uint8_t, false>(guestAddr, value, 61);
}
}
