// FPSCR moves; FEX and VX are summaries that only mcrfs recomputes.
#include "cpu/ppc_fpscr.h"

#include <bit>

#include "cpu/cpu_context.h"

namespace {
// Moves values into and out of the FPSCR of the current context. The mtfsf, mtfsb and mtfsfi forms
// build a new value and hand it to StoreFpscr, which also updates the host's NI mode. They leave
// the FEX and VX summaries as they were, whereas mcrfs copies a field to CR, clears its exception
// bits and derives both summaries again.
constexpr uint32_t kSummaryBits = kFpscrFex | kFpscrVx;
constexpr uint32_t kField0Writable = kFpscrFx | kFpscrOx;
// Bits of a field that mcrfs keeps: the summaries, FR, FI, FPRF, the reserved bit, the enables, NI and RN.
constexpr uint32_t kMcrfsKept = kSummaryBits | 0x0007F8FF;

constexpr uint32_t FieldMask(uint32_t field) { return 0xF0000000u >> (4 * field); }

void StoreFpscr(CpuContext* ctx, uint32_t fpscr) {
  ctx->fpscr = fpscr;
  QzrApplyHostNiMode(fpscr);
}

constexpr uint32_t WithSummaries(uint32_t fpscr) {
  // VX is settled first because FEX depends on it: 0x01000080 (an invalid-operation bit plus VE)
  // becomes 0x61000080.
  const bool vx = (fpscr & kFpscrInvalidBits) != 0;
  fpscr = vx ? (fpscr | kFpscrVx) : (fpscr & ~kFpscrVx);
  const bool fex = (vx && (fpscr & kFpscrVe)) || ((fpscr & kFpscrOx) && (fpscr & kFpscrOe)) ||
                   ((fpscr & kFpscrUx) && (fpscr & kFpscrUe)) || ((fpscr & kFpscrZx) && (fpscr & kFpscrZe)) ||
                   ((fpscr & kFpscrXx) && (fpscr & kFpscrXe));
  return fex ? (fpscr | kFpscrFex) : (fpscr & ~kFpscrFex);
}

void SetBit(uint32_t bit, bool set) {
  bit &= 31;
  // Bits 1 and 2 are FEX and VX, which cannot be written directly.
  if (bit == 1 || bit == 2) return;
  CpuContext* ctx = CurrentCpuContext();
  const uint32_t mask = 0x80000000u >> bit;
  StoreFpscr(ctx, set ? (ctx->fpscr | mask) : (ctx->fpscr & ~mask));
}
}  // namespace

extern "C" {
void PPC_Mtfsf(uint32_t fieldMask, double value) {
  fieldMask &= 0xFF;
  if (fieldMask == 0) return;
  CpuContext* ctx = CurrentCpuContext();
  const uint32_t v = static_cast<uint32_t>(std::bit_cast<uint64_t>(value));
  uint32_t fpscr = ctx->fpscr;
  // Gives the same result as selecting all eight fields in the loop.
  if (fieldMask == 0xFF) {
    fpscr = (fpscr & kSummaryBits) | (v & ~kSummaryBits);
  } else {
    for (uint32_t field = 0; field < 8; ++field) {
      // The mask's high bit selects field 0, so 0x01 writes only field 7, which holds NI and RN.
      if ((fieldMask & (0x80u >> field)) == 0) continue;
      const uint32_t mask = field == 0 ? kField0Writable : FieldMask(field);
      fpscr = (fpscr & ~mask) | (v & mask);
    }
  }
  StoreFpscr(ctx, fpscr);
}

void PPC_Mtfsb1(uint32_t bit) { SetBit(bit, true); }
void PPC_Mtfsb0(uint32_t bit) { SetBit(bit, false); }

void PPC_Mtfsfi(uint32_t field, uint32_t immediate) {
  field &= 7;
  immediate &= 15;
  CpuContext* ctx = CurrentCpuContext();
  const uint32_t shifted = immediate << (28 - 4 * field);
  const uint32_t mask = field == 0 ? kField0Writable : FieldMask(field);
  StoreFpscr(ctx, (ctx->fpscr & ~mask) | (shifted & mask));
}

double PPC_Mffs() { return std::bit_cast<double>(static_cast<uint64_t>(CurrentCpuContext()->fpscr)); }

uint32_t PPC_Mcrfs(uint32_t crField, uint32_t fpscrField) {
  CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return 0;
  crField &= 7;
  fpscrField &= 7;
  const uint32_t nibble = (ctx->fpscr >> (28 - 4 * fpscrField)) & 0xF;
  ctx->cr = (ctx->cr & ~FieldMask(crField)) | (nibble << (28 - 4 * crField));
  // NI is among the kept bits, so the host mode needs no update. With 0x61000080 and field 1, CR
  // receives 1 and FPSCR drops to 0x00000080.
  ctx->fpscr = WithSummaries(ctx->fpscr & ~(FieldMask(fpscrField) & ~kMcrfsKept));
  return ctx->cr;
}
}
