// Quantized paired-single loads and stores (psq_l, psq_st) under a GQR: typed building blocks over the
// general and the stack memory routes, and the entry templates generated code calls.
#pragma once

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cpu/ppc_paired.h"
#include "memory/guest_flat.h"
#include "memory/memory.h"

namespace PsqDetail {
inline constexpr uint32_t kTypeFloat = 0, kTypeU8 = 4, kTypeU16 = 5, kTypeS8 = 6, kTypeS16 = 7;
inline constexpr uint32_t kU8Scale61StoreHalf = 0x3D04;  // unsigned 8-bit, scale -3

constexpr uint32_t StoreType(uint32_t gqr) { return gqr & 7; }
constexpr uint32_t StoreScale(uint32_t gqr) { return (gqr >> 8) & 0x3F; }
constexpr uint32_t LoadType(uint32_t gqr) { return (gqr >> 16) & 7; }
constexpr uint32_t LoadScale(uint32_t gqr) { return (gqr >> 24) & 0x3F; }

// 2^s and 2^-s for each 6-bit two's-complement scale field.
constexpr float Pow2(int exponent) {
  float value = 1.0f;
  for (; exponent > 0; --exponent) value *= 2.0f;
  for (; exponent < 0; ++exponent) value *= 0.5f;
  return value;
}
constexpr std::array<float, 64> ScaleFactors(int sign) {
  std::array<float, 64> factors{};
  for (int field = 0; field < 64; ++field) factors[field] = Pow2(sign * (field < 32 ? field : field - 64));
  return factors;
}
inline constexpr std::array<float, 64> kQuantizeFactor = ScaleFactors(1);
inline constexpr std::array<float, 64> kDequantizeFactor = ScaleFactors(-1);

template <typename T>
inline constexpr bool kIntegerElement = std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                                        std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t>;

// The bytes of one element and of a pair in memory.
template <typename T>
using ElementRaw = std::conditional_t<sizeof(T) == 1, uint8_t, std::conditional_t<sizeof(T) == 2, uint16_t, uint32_t>>;
template <typename T>
using PairRaw = std::conditional_t<sizeof(T) == 1, uint16_t, std::conditional_t<sizeof(T) == 2, uint32_t, uint64_t>>;

constexpr bool IsNanBits(uint32_t bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }
constexpr uint32_t QuietNanBits(uint32_t bits) { return IsNanBits(bits) ? bits | 0x00400000u : bits; }
// A float element on store: denormals and zeros become a zero of their sign, NaNs are quieted.
constexpr uint32_t FloatStoreBits(uint32_t bits) {
  if ((bits & 0x7FFFFFFFu) <= 0x007FFFFFu) return bits & 0x80000000u;
  return QuietNanBits(bits);
}

template <typename T>
inline T Quantize(float value, uint32_t scaleField) {
  constexpr float kMin = std::is_signed_v<T> ? (sizeof(T) == 1 ? -128.0f : -32768.0f) : 0.0f;
  constexpr float kMax = sizeof(T) == 1 ? (std::is_signed_v<T> ? 127.0f : 255.0f)
                                        : (std::is_signed_v<T> ? 32767.0f : 65535.0f);
  if (scaleField != 0) value *= kQuantizeFactor[scaleField];
  if (value < kMin) value = kMin;
  if (value > kMax) value = kMax;
  // The host's truncating conversion: a NaN gives 0x80000000, whose stored bits are 0.
  return static_cast<T>(_mm_cvttss_si32(_mm_set_ss(value)));
}

template <typename T>
inline float Dequantize(T raw, uint32_t scaleField) {
  return static_cast<float>(raw) * kDequantizeFactor[scaleField];
}

// Single bits of a loaded element.
template <typename T>
inline uint32_t LoadedBits(ElementRaw<T> raw, uint32_t scaleField, bool quietNan) {
  if constexpr (std::is_same_v<T, float>) {
    return quietNan ? QuietNanBits(raw) : raw;
  } else {
    return std::bit_cast<uint32_t>(Dequantize(static_cast<T>(raw), scaleField));
  }
}

// Memory bytes of a stored element.
template <typename T>
inline ElementRaw<T> StoredRaw(uint32_t bits, uint32_t scaleField) {
  if constexpr (std::is_same_v<T, float>) {
    return FloatStoreBits(bits);
  } else {
    return static_cast<ElementRaw<T>>(Quantize<T>(std::bit_cast<float>(bits), scaleField));
  }
}

inline uint32_t Ps0Bits(double value) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32); }
inline uint32_t Ps1Bits(double value) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(value)); }
inline constexpr uint32_t kOneBits = 0x3F800000;

template <typename U>
inline U LoadHost(const uint8_t* host) {
  U raw;
  std::memcpy(&raw, host, sizeof(U));
  return MemoryInline::ByteSwap(raw);
}
template <typename U>
inline void StoreHost(uint8_t* host, U value) {
  const U swapped = MemoryInline::ByteSwap(value);
  std::memcpy(host, &swapped, sizeof(U));
}

// The stack route's unguarded RAM lookup: the full-page bias, then the page table within the region.
inline uint8_t* StackHost(uint32_t guestAddr, uint32_t byteCount) {
  using namespace MemoryInline;
  const uint32_t mib = guestAddr >> kMiBShift;
  if (const uintptr_t bias = LoadEntry(g_fullPageBias[mib]); bias != 0) {
    return reinterpret_cast<uint8_t*>(bias + guestAddr - 1);
  }
  uint8_t* const host = LoadEntry(g_pageTable[mib].host);
  const uint32_t offset = guestAddr & (kMiBBytes - 1);
  if (host == nullptr || offset + byteCount > LoadEntry(g_pageTable[mib].length)) return nullptr;
  return host + offset;
}

// Moves sizeof(U) big-endian bytes by a route. Stack = false is the general route: the readable bias or the
// slow read, and the guarded store path; a float pair goes straight to the flat mapping.
template <bool Stack>
struct Route {
  template <typename U>
  static U Load(uint32_t guestAddr) {
    if constexpr (Stack) {
      if (const uint8_t* host = StackHost(guestAddr, sizeof(U))) return LoadHost<U>(host);
      if constexpr (sizeof(U) == 8) {
        return Memory::Read64(guestAddr);
      } else {
        return MemoryInline::ReadBig<U>(guestAddr);
      }
    } else if constexpr (sizeof(U) == 8) {
      return LoadHost<U>(GuestFlat::FlatPointer(guestAddr));  // faults go to the guest fault handler
    } else {
      return MemoryInline::ReadBig<U>(guestAddr);
    }
  }

  template <typename U>
  static void Store(uint32_t guestAddr, U raw) {
    if constexpr (Stack) {
      if (uint8_t* host = StackHost(guestAddr, sizeof(U))) return StoreHost(host, raw);
      if constexpr (sizeof(U) == 8) return Memory::Write64(guestAddr, raw);
      return Route<false>::Store(guestAddr, raw);
    } else if constexpr (sizeof(U) == 8) {
      if (guestAddr > 0xFFFFFFF8u || MemoryInline::IsMmio(guestAddr) || MemoryInline::IsMmio(guestAddr + 7)) {
        return Memory::Write64(guestAddr, raw);
      }
      StoreHost(GuestFlat::FlatPointer(guestAddr), raw);
    } else {
      MemoryInline::WriteBig<U>(guestAddr, raw);
    }
  }
};

template <typename T, bool Stack>
inline double LoadPair(uint32_t guestAddr, uint32_t scaleField) {
  const PairRaw<T> raw = Route<Stack>::template Load<PairRaw<T>>(guestAddr);
  constexpr unsigned kBits = 8 * sizeof(ElementRaw<T>);
  const auto first = static_cast<ElementRaw<T>>(raw >> kBits);
  const auto second = static_cast<ElementRaw<T>>(raw);
  return PsPackBits(LoadedBits<T>(first, scaleField, true), LoadedBits<T>(second, scaleField, true));
}

template <typename T, bool Stack>
inline double LoadSingle(uint32_t guestAddr, uint32_t scaleField) {
  const ElementRaw<T> raw = Route<Stack>::template Load<ElementRaw<T>>(guestAddr);
  return PsPackBits(LoadedBits<T>(raw, scaleField, false), kOneBits);
}

template <typename T, bool Stack>
inline void WritePair(uint32_t guestAddr, ElementRaw<T> first, ElementRaw<T> second) {
  constexpr unsigned kBits = 8 * sizeof(ElementRaw<T>);
  Route<Stack>::Store(guestAddr, static_cast<PairRaw<T>>((PairRaw<T>{first} << kBits) | second));
}

template <typename T, bool Stack>
inline void StorePair(uint32_t guestAddr, double value, uint32_t scaleField) {
  WritePair<T, Stack>(guestAddr, StoredRaw<T>(Ps0Bits(value), scaleField), StoredRaw<T>(Ps1Bits(value), scaleField));
}

template <typename T, bool Stack>
inline void StoreSingle(uint32_t guestAddr, double value, uint32_t scaleField) {
  Route<Stack>::Store(guestAddr, StoredRaw<T>(Ps0Bits(value), scaleField));
}

// The unsigned 8-bit pair at scale -3, both elements at once: x/8 clamped to 0..255 and truncated
// (a NaN lane takes the lower bound, as the scalar clamp-and-convert gives 0 for it).
inline uint16_t QuantizeU8Scale61Pair(double value) {
  const __m128 scaled = _mm_mul_ps(PsToVector(value), _mm_set1_ps(0.125f));
  const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i integers = _mm_cvttps_epi32(clamped);
  return static_cast<uint16_t>((_mm_extract_epi32(integers, 1) << 8) | _mm_cvtsi128_si32(integers));
}

// W = 0 pairs, W = 1 single elements; false for a reserved type.
template <uint32_t W, bool Stack>
inline bool TryLoad(uint32_t type, uint32_t scaleField, uint32_t guestAddr, double* out) {
  auto load = [&]<typename T>() {
    *out = W == 0 ? LoadPair<T, Stack>(guestAddr, scaleField) : LoadSingle<T, Stack>(guestAddr, scaleField);
    return true;
  };
  switch (type) {
    case kTypeFloat: return load.template operator()<float>();
    case kTypeU8: return load.template operator()<uint8_t>();
    case kTypeU16: return load.template operator()<uint16_t>();
    case kTypeS8: return load.template operator()<int8_t>();
    case kTypeS16: return load.template operator()<int16_t>();
    default: return false;
  }
}

template <uint32_t W, bool Stack>
inline bool TryStore(uint32_t type, uint32_t scaleField, uint32_t guestAddr, double value) {
  auto store = [&]<typename T>() {
    if constexpr (W == 0) {
      StorePair<T, Stack>(guestAddr, value, scaleField);
    } else {
      StoreSingle<T, Stack>(guestAddr, value, scaleField);
    }
    return true;
  };
  switch (type) {
    case kTypeFloat: return store.template operator()<float>();
    case kTypeU8: return store.template operator()<uint8_t>();
    case kTypeU16: return store.template operator()<uint16_t>();
    case kTypeS8: return store.template operator()<int8_t>();
    case kTypeS16: return store.template operator()<int16_t>();
    default: return false;
  }
}

// Ends the process: a GQR half names a reserved quantization type (1, 2 or 3).
[[noreturn]] void AbortReservedType(const char* operation, uint32_t gqr);
}  // namespace PsqDetail

extern "C" {
// psq_l/psq_st with GQR `gqrIndex` (low 3 bits) of the current context, by the general route; W non-zero
// moves one element. No current context, or a reserved type, aborts the process.
double PPC_PsqL(uint32_t guestAddr, uint32_t w, uint32_t gqrIndex);
void PPC_PsqSt(uint32_t guestAddr, double value, uint32_t w, uint32_t gqrIndex);
// The unsigned 8-bit pair store at scale 61, element by element, by the general route.
void PpcStorePairPsqU8Scale61Fallback(uint32_t guestAddr, double value);
}

// Building blocks.
inline double PpcLoadPairPsqFloatStackInline(uint32_t guestAddr) {
  return PsqDetail::LoadPair<float, true>(guestAddr, 0);
}
inline double PpcLoadSinglePsqFloatStackInline(uint32_t guestAddr) {
  return PsqDetail::LoadSingle<float, true>(guestAddr, 0);
}
inline double PpcLoadSinglePsqFloatFastInline(uint32_t guestAddr) {
  return PsqDetail::LoadSingle<float, false>(guestAddr, 0);
}
inline void PpcStorePairPsqFloatStackInline(uint32_t guestAddr, double value) {
  PsqDetail::StorePair<float, true>(guestAddr, value, 0);
}
inline void PpcStorePairPsqFloatFastInline(uint32_t guestAddr, double value) {
  PsqDetail::StorePair<float, false>(guestAddr, value, 0);
}
inline void PpcStoreSinglePsqFloatStackInline(uint32_t guestAddr, double value) {
  PsqDetail::StoreSingle<float, true>(guestAddr, value, 0);
}
inline void PpcStoreSinglePsqFloatFastInline(uint32_t guestAddr, double value) {
  PsqDetail::StoreSingle<float, false>(guestAddr, value, 0);
}

template <typename T>
inline void PpcStorePairPsqQuantizedFastInline(uint32_t guestAddr, double value, uint32_t scaleField) {
  static_assert(PsqDetail::kIntegerElement<T>);
  if (std::is_same_v<T, uint8_t> && scaleField == 61 &&
      MemoryInline::WritableHost<uint16_t>(guestAddr) == nullptr) {
    return PpcStorePairPsqU8Scale61Fallback(guestAddr, value);
  }
  PsqDetail::StorePair<T, false>(guestAddr, value, scaleField);
}
template <typename T>
inline void PpcStoreSinglePsqQuantizedFastInline(uint32_t guestAddr, double value, uint32_t scaleField) {
  static_assert(PsqDetail::kIntegerElement<T>);
  PsqDetail::StoreSingle<T, false>(guestAddr, value, scaleField);
}
template <typename T>
inline void PpcStorePairPsqQuantizedStackInline(uint32_t guestAddr, double value, uint32_t scaleField) {
  static_assert(PsqDetail::kIntegerElement<T>);
  if (std::is_same_v<T, uint8_t> && scaleField == 61) {
    return PsqDetail::Route<true>::Store(guestAddr, PsqDetail::QuantizeU8Scale61Pair(value));
  }
  PsqDetail::StorePair<T, true>(guestAddr, value, scaleField);
}
template <typename T>
inline void PpcStoreSinglePsqQuantizedStackInline(uint32_t guestAddr, double value, uint32_t scaleField) {
  static_assert(PsqDetail::kIntegerElement<T>);
  PsqDetail::StoreSingle<T, true>(guestAddr, value, scaleField);
}
// Two elements already quantized to T's bit patterns, the first at guestAddr.
template <typename T>
inline void PpcWritePairPsqStackInline(uint32_t guestAddr, T first, T second) {
  using Raw = PsqDetail::ElementRaw<T>;
  PsqDetail::WritePair<T, true>(guestAddr, static_cast<Raw>(first), static_cast<Raw>(second));
}

// State fallbacks: every valid type and scale of the GQR value by route S; a reserved type aborts.
template <uint32_t W, uint32_t I, bool S>
inline double PPC_PsqLStateFallback(uint32_t gqr, uint32_t guestAddr) {
  double value;
  if (!PsqDetail::TryLoad<W, S>(PsqDetail::LoadType(gqr), PsqDetail::LoadScale(gqr), guestAddr, &value)) {
    PsqDetail::AbortReservedType("psq_l", gqr);
  }
  return value;
}
template <uint32_t W, uint32_t I, bool S>
inline void PPC_PsqStStateFallback(uint32_t gqr, uint32_t guestAddr, double value) {
  if (!PsqDetail::TryStore<W, S>(PsqDetail::StoreType(gqr), PsqDetail::StoreScale(gqr), guestAddr, value)) {
    PsqDetail::AbortReservedType("psq_st", gqr);
  }
}

namespace PsqDetail {
// The entry templates' common path: pairs finish scale 0 (and the 1/8 byte store) inline and defer every
// other GQR value to the general fallback through GQR I of the context; single elements handle all scales.
template <uint32_t W, uint32_t I, bool Stack>
inline double EntryLoad(uint32_t gqr, uint32_t guestAddr) {
  double value;
  if constexpr (W == 0) {
    if (gqr < 0x80000 && TryLoad<0, Stack>(LoadType(gqr), 0, guestAddr, &value)) return value;
  } else {
    if (TryLoad<1, Stack>(LoadType(gqr), LoadScale(gqr), guestAddr, &value)) return value;
  }
  return PPC_PsqL(guestAddr, W, I);
}

template <uint32_t W, uint32_t I, bool Stack>
inline void EntryStore(uint32_t gqr, uint32_t guestAddr, double value) {
  if constexpr (W == 0) {
    switch (gqr & 0xFFFF) {
      case kTypeFloat: return StorePair<float, Stack>(guestAddr, value, 0);
      case kTypeU8: return StorePair<uint8_t, Stack>(guestAddr, value, 0);
      case kTypeU16: return StorePair<uint16_t, Stack>(guestAddr, value, 0);
      case kTypeS8: return StorePair<int8_t, Stack>(guestAddr, value, 0);
      case kTypeS16: return StorePair<int16_t, Stack>(guestAddr, value, 0);
      case kU8Scale61StoreHalf:
        if constexpr (Stack) {
          return PpcStorePairPsqQuantizedStackInline<uint8_t>(guestAddr, value, 61);
        } else if (uint8_t* host = MemoryInline::WritableHost<uint16_t>(guestAddr)) {
          return StoreHost(host, QuantizeU8Scale61Pair(value));
        } else {
          return PpcStorePairPsqU8Scale61Fallback(guestAddr, value);
        }
      default: break;
    }
  } else {
    if (TryStore<1, Stack>(StoreType(gqr), StoreScale(gqr), guestAddr, value)) return;
  }
  PPC_PsqSt(guestAddr, value, W, I);
}
}  // namespace PsqDetail

// Entry templates: W 0 pair, 1 single element; I the GQR named when deferring to PPC_PsqL/PPC_PsqSt.
template <uint32_t W, uint32_t I>
inline double PPC_PsqLGeneric(uint32_t gqr, uint32_t guestAddr) {
  return PsqDetail::EntryLoad<W, I, false>(gqr, guestAddr);
}
template <uint32_t W, uint32_t I>
inline void PPC_PsqStGeneric(uint32_t gqr, uint32_t guestAddr, double value) {
  PsqDetail::EntryStore<W, I, false>(gqr, guestAddr, value);
}
// For r1-relative addresses.
template <uint32_t W, uint32_t I>
inline double PPC_PsqLStackGeneric(uint32_t gqr, uint32_t guestAddr) {
  return PsqDetail::EntryLoad<W, I, true>(gqr, guestAddr);
}
template <uint32_t W, uint32_t I>
inline void PPC_PsqStStackGeneric(uint32_t gqr, uint32_t guestAddr, double value) {
  PsqDetail::EntryStore<W, I, true>(gqr, guestAddr, value);
}
