// What generated translated functions include: the call templates, the instruction support routines, and
// the inline forms of guest memory accesses and special instructions inside a body.
//
// Contract: registers live in host locals and meet the CpuContext only at entry, calls, jumps and returns;
// r1 is current at every call and LR holds the return address at every indirect call; `pc` and the current
// translated execution address are never written here.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "cpu/cpu_context.h"
#include "cpu/direct_calls.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/ppc_float.h"
#include "cpu/ppc_fpscr.h"
#include "cpu/ppc_integer.h"
#include "cpu/ppc_paired.h"
#include "cpu/ppc_quantized.h"
#include "cpu/ppc_special_memory.h"
#include "cpu/ppc_spr.h"
#include "cpu/ppc_string.h"
#include "memory/guest_flat.h"
#include "memory/memory.h"

// Single loads: flat base + EA, byte-swapped, no test; a host fault is resolved by the guest fault handler.
template <typename T>
inline T PpcLoad(uint32_t guestAddr) {
  T raw;
  std::memcpy(&raw, GuestFlat::FlatPointer(guestAddr), sizeof(T));
  return MemoryInline::ByteSwap(raw);
}
inline double PpcLoadFloat32(uint32_t guestAddr) {
  return static_cast<double>(std::bit_cast<float>(PpcLoad<uint32_t>(guestAddr)));
}
inline double PpcLoadFloat64(uint32_t guestAddr) { return std::bit_cast<double>(PpcLoad<uint64_t>(guestAddr)); }

// Stores to stack addresses and to constant addresses outside the MMIO window: no test.
template <typename T>
inline void PpcStoreDirect(uint32_t guestAddr, T value) {
  const T swapped = MemoryInline::ByteSwap(value);
  std::memcpy(GuestFlat::FlatPointer(guestAddr), &swapped, sizeof(T));
}

// Stores through computed addresses: the first byte's address is tested against the MMIO window.
template <typename T>
inline void PpcStoreComputed(uint32_t guestAddr, T value) {
  if (MemoryInline::IsMmio(guestAddr)) [[unlikely]] {
    return MemoryInline::WriteSlow(guestAddr, value);
  }
  PpcStoreDirect(guestAddr, value);
}
// stfs: the store-single conversion (truncating, never rounding).
inline void PpcStoreFloat32Computed(uint32_t guestAddr, double value) {
  if (MemoryInline::IsMmio(guestAddr)) [[unlikely]] {
    return MemoryInline::WriteFloat32Slow(guestAddr, value);
  }
  PpcStoreDirect(guestAddr, MemoryInline::SingleStoreBits(value));
}
inline void PpcStoreFloat64Computed(uint32_t guestAddr, double value) {
  if (MemoryInline::IsMmio(guestAddr)) [[unlikely]] {
    return MemoryInline::WriteFloat64Slow(guestAddr, value);
  }
  PpcStoreDirect(guestAddr, std::bit_cast<uint64_t>(value));
}

// Group window tests: one test for several accesses off one base, `byteCount` bytes from `start`.
constexpr bool PpcGroupLoadIsDirect(uint32_t start, uint32_t byteCount) {
  return uint64_t{start} + byteCount <= 0x100000000ull;
}
constexpr bool PpcGroupStoreIsDirect(uint32_t start, uint32_t byteCount) {
  return PpcGroupLoadIsDirect(start, byteCount) && !MemoryInline::IsMmio(start) &&
         !MemoryInline::IsMmio(start + byteCount - 1);
}

// Word groups (stmw/lmw, the save and restore runs): direct when the window test passes, otherwise each word
// through the table-form fallback in ascending address order.
inline void PpcStoreWordGroup(uint32_t start, const uint32_t* values, uint32_t count) {
  if (PpcGroupStoreIsDirect(start, 4 * count)) {
    for (uint32_t i = 0; i < count; ++i) PpcStoreDirect(start + 4 * i, values[i]);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) MemoryInline::WriteResolvedFallback<uint32_t>(start + 4 * i, values[i]);
}
inline void PpcLoadWordGroup(uint32_t start, uint32_t* values, uint32_t count) {
  if (PpcGroupLoadIsDirect(start, 4 * count)) {
    for (uint32_t i = 0; i < count; ++i) values[i] = PpcLoad<uint32_t>(start + 4 * i);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) values[i] = MemoryInline::ReadResolvedFallback<uint32_t>(start + 4 * i);
}

// Integer forms that must not reach a host fault or an unguarded host shift.
constexpr uint32_t PpcDivw(uint32_t a, uint32_t b) {
  const auto sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
  if (b == 0 || (a == 0x80000000u && sb == -1)) return static_cast<uint32_t>(sa >> 31);
  return static_cast<uint32_t>(sa / sb);
}
constexpr uint32_t PpcDivwu(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }
constexpr uint32_t PpcSlw(uint32_t value, uint32_t amount) { return (amount & 0x20) ? 0 : value << (amount & 31); }
constexpr uint32_t PpcSrw(uint32_t value, uint32_t amount) { return (amount & 0x20) ? 0 : value >> (amount & 31); }

// CR fields: field i in bits 31-4i..28-4i; LT 8, GT 4, EQ 2, SO 1.
constexpr uint32_t PpcSetCrField(uint32_t cr, uint32_t field, uint32_t bits) {
  const uint32_t shift = 28 - 4 * field;
  return (cr & ~(0xFu << shift)) | (bits << shift);
}
constexpr uint32_t PpcCompareSigned(uint32_t a, uint32_t b, uint32_t xer) {
  const auto sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
  return (sa < sb ? 8u : sa > sb ? 4u : 2u) | ((xer & kXerSo) ? 1u : 0u);
}
constexpr uint32_t PpcCompareUnsigned(uint32_t a, uint32_t b, uint32_t xer) {
  return (a < b ? 8u : a > b ? 4u : 2u) | ((xer & kXerSo) ? 1u : 0u);
}
constexpr uint32_t PpcCompareFloat(double a, double b) { return a < b ? 8u : a > b ? 4u : a == b ? 2u : 1u; }

// fctiwz: truncation with the saturating cases, in the low word of the slot.
inline double PpcFctiwz(double x) {
  uint32_t word;
  if (x != x || x <= -2147483648.0) {
    word = 0x80000000u;
  } else if (x >= 2147483647.0) {
    word = 0x7FFFFFFFu;
  } else {
    word = static_cast<uint32_t>(static_cast<int32_t>(x));
  }
  return std::bit_cast<double>(uint64_t{word});
}
