// Carry and overflow forms, traps and CR logic.
#include "cpu/ppc_integer.h"

#include <bit>
#include <stdexcept>

#include "cpu/cpu_context.h"

namespace {
// Computes guest integer results together with their carry and overflow side effects, and edits CR
// fields and bits. Arithmetic forms calculate the result and flags first, then pass them to
// Record, which updates XER in the current context and hands the result back. Extended forms take
// their carry input from the CA bit left by an earlier operation, so call order matters. Without a
// current context the arithmetic still returns a result, carry input reads as 0 and CR routines
// return 0.
constexpr bool Negative(uint32_t v) { return (v & 0x80000000u) != 0; }

uint32_t CarryIn() {
  const CpuContext* ctx = CurrentCpuContextOrNull();
  return ctx != nullptr ? (ctx->xer >> 29) & 1 : 0;
}

// Returns the whole updated XER, not just the carry; without a context, only the CA bit.
uint32_t SetCarry(bool carry) {
  CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return carry ? kXerCa : 0;
  ctx->xer = (ctx->xer & ~kXerCa) | (carry ? kXerCa : 0);
  return ctx->xer;
}

// OV := overflow (SO sticky), and CA when the form has one; returns the result.
uint32_t Record(uint32_t result, bool overflow) {
  if (CpuContext* ctx = CurrentCpuContextOrNull()) {
    // SO is set along with OV but not cleared when a later operation does not overflow.
    ctx->xer = overflow ? (ctx->xer | kXerOv | kXerSo) : (ctx->xer & ~kXerOv);
  }
  return result;
}

uint32_t Record(uint32_t result, bool overflow, bool carry) {
  if (CpuContext* ctx = CurrentCpuContextOrNull()) {
    ctx->xer = (ctx->xer & ~kXerCa) | (carry ? kXerCa : 0);
  }
  return Record(result, overflow);
}

// Sum of three terms with its carry out of bit 0.
struct CarriedSum {
  uint32_t value;
  bool carry;
};
constexpr CarriedSum Add3(uint32_t a, uint32_t b, uint32_t c) {
  // The 64-bit sum keeps the carry: 0xFFFFFFFF + 0xFFFFFFFF + 1 gives value 0xFFFFFFFF with carry
  // set.
  const uint64_t sum = uint64_t{a} + b + c;
  return {static_cast<uint32_t>(sum), (sum >> 32) != 0};
}

constexpr bool AddOverflows(uint32_t a, uint32_t b, uint32_t result) {
  // Overflow needs operands of equal sign and a result of the other sign, as in 0x7FFFFFFF + 1 =
  // 0x80000000.
  return Negative(~(a ^ b) & (a ^ result));
}
// b - a (or b + NOT a + carry): the operands differ in sign and the result's sign differs from b's.
constexpr bool SubOverflows(uint32_t a, uint32_t b, uint32_t result) { return Negative((a ^ b) & (result ^ b)); }

constexpr uint32_t CrFieldMask(uint32_t field) { return 0xF0000000u >> (4 * field); }
}  // namespace

extern "C" {
uint32_t PPC_UpdateCarryAdd(uint32_t a, uint32_t b, uint32_t carryIn) {
  return SetCarry(Add3(a, b, carryIn & 1).carry);
}

// CA means no borrow in a - b, so equal operands set it. The operand order is the reverse of the
// Subf forms, which compute b - a.
uint32_t PPC_UpdateCarrySub(uint32_t a, uint32_t b) { return SetCarry(a >= b); }

uint32_t PPC_UpdateCarryShiftRight(uint32_t value, uint32_t shift) {
  const uint32_t low = shift & 31;
  const uint32_t lostBits = low == 0 ? 0 : value & ((1u << low) - 1);
  // CA is set when a negative value loses one bits: 0x80000001 shifted by 1 sets it, 0x80000000
  // shifted by 4 does not. Shifts of 32 to 63 lose the sign bit itself, so any negative value sets
  // it.
  return SetCarry(Negative(value) && ((shift & 0x20) != 0 || lostBits != 0));
}

uint32_t PPC_GetCarry() { return CarryIn(); }

uint32_t PPC_Addo(uint32_t a, uint32_t b) {
  const uint32_t r = a + b;
  return Record(r, AddOverflows(a, b, r));
}

uint32_t PPC_Addco(uint32_t a, uint32_t b) {
  const CarriedSum s = Add3(a, b, 0);
  return Record(s.value, AddOverflows(a, b, s.value), s.carry);
}

uint32_t PPC_Addeo(uint32_t a, uint32_t b) {
  // The old CA is consumed here, before Record replaces it.
  const CarriedSum s = Add3(a, b, CarryIn());
  return Record(s.value, AddOverflows(a, b, s.value), s.carry);
}

uint32_t PPC_Addmeo(uint32_t a) {
  const CarriedSum s = Add3(a, CarryIn(), 0xFFFFFFFFu);
  // Adding CA - 1 can overflow only downwards: 0x80000000 with CA clear gives 0x7FFFFFFF.
  return Record(s.value, Negative(a) && !Negative(s.value), s.carry);
}

uint32_t PPC_Addzeo(uint32_t a) {
  const CarriedSum s = Add3(a, CarryIn(), 0);
  return Record(s.value, !Negative(a) && Negative(s.value), s.carry);
}

uint32_t PPC_Subfo(uint32_t a, uint32_t b) {
  const uint32_t r = b - a;
  return Record(r, SubOverflows(a, b, r));
}

uint32_t PPC_Subfco(uint32_t a, uint32_t b) {
  // b - a is formed as b + ~a + 1, so the carry out means no borrow: a = 3, b = 5 gives 2 with CA
  // set.
  const CarriedSum s = Add3(b, ~a, 1);
  return Record(s.value, SubOverflows(a, b, s.value), s.carry);
}

uint32_t PPC_Subfeo(uint32_t a, uint32_t b) {
  // A clear CA takes one more off, passing the borrow of a lower word on to this one.
  const CarriedSum s = Add3(b, ~a, CarryIn());
  return Record(s.value, SubOverflows(a, b, s.value), s.carry);
}

uint32_t PPC_Subfmeo(uint32_t a) {
  const CarriedSum s = Add3(~a, CarryIn(), 0xFFFFFFFFu);
  // Overflows only for a = 0x7FFFFFFF with CA clear, where ~a is 0x80000000 and the result
  // 0x7FFFFFFF.
  return Record(s.value, !Negative(a) && !Negative(s.value), s.carry);
}

uint32_t PPC_Subfzeo(uint32_t a) {
  const CarriedSum s = Add3(~a, CarryIn(), 0);
  return Record(s.value, Negative(a) && Negative(s.value), s.carry);
}

uint32_t PPC_Nego(uint32_t a) { return Record(0u - a, a == 0x80000000u); }

uint32_t PPC_Mullwo(uint32_t a, uint32_t b) {
  const int64_t product = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
  // OV tells that the signed product does not fit 32 bits: 0x10000 * 0x10000 returns 0 with OV
  // set.
  return Record(static_cast<uint32_t>(product), product != static_cast<int32_t>(product));
}

uint32_t PPC_Divwo(uint32_t a, uint32_t b) {
  // Both cases are undefined for the C++ division below, so they return early with OV set and a
  // result filled from the dividend's sign.
  if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) return Record(Negative(a) ? 0xFFFFFFFFu : 0u, true);
  return Record(static_cast<uint32_t>(static_cast<int32_t>(a) / static_cast<int32_t>(b)), false);
}

uint32_t PPC_Divwuo(uint32_t a, uint32_t b) {
  if (b == 0) return Record(0, true);
  return Record(a / b, false);
}

void PPC_TrapWord(uint32_t to, uint32_t a, uint32_t b) {
  const int32_t sa = static_cast<int32_t>(a);
  const int32_t sb = static_cast<int32_t>(b);
  // Signed and unsigned conditions are separate: a = 0xFFFFFFFF, b = 1 fires for 0x10 (signed
  // less) and for 0x01 (unsigned greater).
  const bool fires = ((to & 0x10) && sa < sb) || ((to & 0x08) && sa > sb) || ((to & 0x04) && a == b) ||
                     ((to & 0x02) && a < b) || ((to & 0x01) && a > b);
  if (fires) throw std::runtime_error(kTrapMessage);
}

uint32_t PPC_CrSetBit(uint32_t bit, uint32_t value) {
  CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return 0;
  const uint32_t mask = 0x80000000u >> (bit & 31);
  ctx->cr = (value & 1) ? (ctx->cr | mask) : (ctx->cr & ~mask);
  return ctx->cr;
}

uint32_t PPC_CrLogical(uint32_t operation, uint32_t crbD, uint32_t crbA, uint32_t crbB) {
  CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return 0;
  // Both source bits are read before the write, so crbD may equal crbA or crbB.
  const bool a = (ctx->cr >> (31 - (crbA & 31))) & 1;
  const bool b = (ctx->cr >> (31 - (crbB & 31))) & 1;
  bool d = false;
  switch (operation & 7) {
    case 0: d = !(a || b); break;
    case 1: d = a && !b; break;
    case 2: d = a != b; break;
    case 3: d = !(a && b); break;
    case 4: d = a && b; break;
    case 5: d = a == b; break;
    case 6: d = a || !b; break;
    case 7: d = a || b; break;
  }
  return PPC_CrSetBit(crbD, d);
}

uint32_t PPC_Mcrf(uint32_t crfD, uint32_t crfS) {
  CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return 0;
  crfD &= 7;
  crfS &= 7;
  const uint32_t nibble = (ctx->cr >> (28 - 4 * crfS)) & 0xF;
  ctx->cr = (ctx->cr & ~CrFieldMask(crfD)) | (nibble << (28 - 4 * crfD));
  return ctx->cr;
}

uint32_t PPC_Mcrxr(uint32_t crfD) {
  CpuContext* ctx = CurrentCpuContextOrNull();
  if (ctx == nullptr) return 0;
  crfD &= 7;
  const uint32_t nibble = ctx->xer >> 28;
  ctx->cr = (ctx->cr & ~CrFieldMask(crfD)) | (nibble << (28 - 4 * crfD));
  // Clears SO, OV and CA once they are copied, which ends the sticky SO that Record keeps.
  ctx->xer &= 0x0FFFFFFFu;
  return ctx->cr;
}

// Returns 32 for zero.
uint32_t PPC_Cntlzw(uint32_t value) { return static_cast<uint32_t>(std::countl_zero(value)); }

uint32_t PPC_Eciwx(uint32_t) { throw std::runtime_error(kEciwxMessage); }
void PPC_Ecowx(uint32_t, uint32_t) { throw std::runtime_error(kEcowxMessage); }
uint32_t OSSystemCall() { return 0; }
}
