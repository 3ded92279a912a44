// SPR moves: context fields, the computed time base and PVR, and the shadow with once-only warnings.
#include "cpu/ppc_spr.h"

#include <cstddef>
#include <cstdio>
#include <optional>

#include "cpu/cpu_context.h"
#include "cpu/time_base.h"

namespace {
// Moves to and from a special-purpose register are sorted by number. A number that names a context
// field goes straight to that field, the time base and the processor version are computed on read,
// and the rest live in an array indexed by SPR number. The C entry points supply the process-wide
// shadow and the thread's current context, then call the same ReadSpr and WriteSpr that take both
// explicitly. The context test comes first in both directions, so a context SPR never touches the
// shadow.
constexpr uint32_t kSprXer = 1, kSprLr = 8, kSprCtr = 9, kSprSrr0 = 26, kSprSrr1 = 27;
constexpr uint32_t kSprGqr0 = 912, kSprHid2 = 920, kSprHid0 = 1008, kSprHid1 = 1009;
constexpr uint32_t kSprTbl = 268, kSprTbu = 269, kSprPvr = 287;

// Byte offset of the context field that holds `spr`, if it is one.
std::optional<size_t> ContextFieldOffset(uint32_t spr) {
  // The eight GQRs are consecutive 32-bit words: SPR 914 gives the offset of gqr plus 4 * 2 = 8
  // bytes.
  if (spr >= kSprGqr0 && spr < kSprGqr0 + 8) return offsetof(CpuContext, gqr) + 4 * (spr - kSprGqr0);
  switch (spr) {
    case kSprXer: return offsetof(CpuContext, xer);
    case kSprLr: return offsetof(CpuContext, lr);
    case kSprCtr: return offsetof(CpuContext, ctr);
    case kSprSrr0: return offsetof(CpuContext, srr0);
    case kSprSrr1: return offsetof(CpuContext, srr1);
    case kSprHid2: return offsetof(CpuContext, hid2);
    case kSprHid0: return offsetof(CpuContext, hid0);
    case kSprHid1: return offsetof(CpuContext, hid1);
    default: return std::nullopt;
  }
}

uint32_t* FieldAt(CpuContext* ctx, size_t offset) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(ctx) + offset);
}

// DEC, the performance monitor, HID4 and L2CR: kept in the shadow without a report.
bool IsQuietShadowSpr(uint32_t spr) {
  switch (spr) {
    case 22: case 952: case 953: case 954: case 956: case 957: case 958: case 1011: case 1017: return true;
    default: return false;
  }
}

void WarnOnce(std::bitset<kSprCount>& warned, uint32_t spr, const char* operation) {
  // Numbers from kSprCount up have no bit in the set, so they are reported on each use.
  if (spr < kSprCount) {
    if (warned.test(spr)) return;
    warned.set(spr);
  }
  std::fprintf(stderr, "[runtime] PPC_%s unhandled SPR %u (defaulting to 0)\n", operation, spr);
  std::fflush(stderr);
}
}  // namespace

SprShadow& ProcessSprShadow() {
  static SprShadow shadow;
  return shadow;
}

uint64_t ReadSpr(SprShadow& shadow, CpuContext* ctx, uint32_t spr) {
  // With no context this returns 0 at once and does not fall through to the shadow or its warning.
  if (const auto offset = ContextFieldOffset(spr)) return ctx != nullptr ? *FieldAt(ctx, *offset) : 0;
  if (spr == kSprTbl) return TimeBase::Read();
  if (spr == kSprTbu) return TimeBase::Read() >> 32;
  if (spr == kSprPvr) return kPvrValue;
  if (!IsQuietShadowSpr(spr)) WarnOnce(shadow.warnedRead, spr, "ReadSpr");
  return spr < kSprCount ? shadow.values[spr] : 0;
}

void WriteSpr(SprShadow& shadow, CpuContext* ctx, uint32_t spr, uint32_t value) {
  if (const auto offset = ContextFieldOffset(spr)) {
    if (ctx != nullptr) *FieldAt(ctx, *offset) = value;
    return;
  }
  // The time-base and version numbers get no special case here: a write to 268 is reported once
  // and stored, yet ReadSpr still answers from the time base.
  if (!IsQuietShadowSpr(spr)) WarnOnce(shadow.warnedWrite, spr, "WriteSpr");
  if (spr < kSprCount) shadow.values[spr] = value;
}

extern "C" {
uint64_t PPC_ReadSpr(uint32_t spr) { return ReadSpr(ProcessSprShadow(), CurrentCpuContextOrNull(), spr); }
void PPC_WriteSpr(uint32_t spr, uint32_t value) {
  WriteSpr(ProcessSprShadow(), CurrentCpuContextOrNull(), spr, value);
}
uint64_t PPC_Mftb() { return TimeBase::Read(); }
uint32_t PPC_Mftbu() { return static_cast<uint32_t>(TimeBase::Read() >> 32); }
}
