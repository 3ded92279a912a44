// Quantized loads and stores and a paired-single multiply-add loop, against the same arithmetic on host floats in
// scalar and vectorised loops. The GQR reaches the quantized forms at run time, as generated code reads it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "cpu/ppc_paired.h"
#include "cpu/ppc_quantized.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
constexpr uint32_t kGuestBase = 0x80200000;
// Each kernel handles this many pairs per pass. At two bytes per u8 pair, the guest range spans
// 8,192 bytes, and the host loops run over 8,192 single values.
constexpr uint32_t kPairCount = 4096;

void EnsureGuestMemory() {
  // The static local runs Memory::Init once per process, although the library may call a benchmark
  // function several times while it settles on an iteration count.
  static const bool initialised = [] {
    Memory::Init(Memory::Config::WiiDefaults());
    return true;
  }();
  benchmark::DoNotOptimize(initialised);
}

// Opaque to the optimiser, as a GQR read from the context is.
uint32_t AtRunTime(uint32_t gqr) {
  benchmark::DoNotOptimize(gqr);
  return gqr;
}

// The guest store's input holds the same numbers as BM_HostQuantizeStoreU8, so the two can be
// compared. Pair 249 is (49, 49) and pair 250 is (50, 0). No value exceeds 199, so at scale 0 the
// u8 clamp has nothing to change.
std::vector<double> Pairs() {
  std::vector<double> pairs(kPairCount);
  for (uint32_t i = 0; i < kPairCount; ++i) pairs[i] = PsPack(static_cast<float>(i % 200), static_cast<float>(i % 50));
  return pairs;
}

// The host baselines of a u8 pair store (clamp, truncate, two bytes) and load (two bytes to floats), each as the
// compiler vectorises it and as a scalar loop.
uint8_t QuantizeU8(float value) {
  // The clamp must come before the cast, because converting a float that does not fit the integer
  // type is undefined in C++. For example, 300.0 becomes 255, -3.0 becomes 0 and 254.9 truncates
  // to 254.
  const float v = value < 0.0f ? 0.0f : value > 255.0f ? 255.0f : value;
  return static_cast<uint8_t>(static_cast<int32_t>(v));
}
void QuantizeU8Loop(const float* values, uint8_t* bytes) {
  for (uint32_t i = 0; i < 2 * kPairCount; ++i) bytes[i] = QuantizeU8(values[i]);
}
// The attribute turns GCC's loop vectoriser off for this one function. The body has to stay
// identical to QuantizeU8Loop, so that the gap between the two timings is due to vectorisation
// alone.
__attribute__((optimize("no-tree-vectorize"))) void QuantizeU8ScalarLoop(const float* values, uint8_t* bytes) {
  for (uint32_t i = 0; i < 2 * kPairCount; ++i) bytes[i] = QuantizeU8(values[i]);
}
void DequantizeU8Loop(const uint8_t* bytes, float* values) {
  for (uint32_t i = 0; i < 2 * kPairCount; ++i) values[i] = static_cast<float>(bytes[i]);
}
__attribute__((optimize("no-tree-vectorize"))) void DequantizeU8ScalarLoop(const uint8_t* bytes, float* values) {
  for (uint32_t i = 0; i < 2 * kPairCount; ++i) values[i] = static_cast<float>(bytes[i]);
}

// The kernel is a template argument rather than a run-time pointer, so its target is known at
// compile time and both variants share the same setup and timing.
template <void (*Quantize)(const float*, uint8_t*)>
void BM_HostQuantizeStoreU8(benchmark::State& state) {
  std::vector<float> values(2 * kPairCount);
  for (uint32_t i = 0; i < kPairCount; ++i) {
    values[2 * i] = static_cast<float>(i % 200);
    values[2 * i + 1] = static_cast<float>(i % 50);
  }
  std::vector<uint8_t> bytes(2 * kPairCount);
  for (auto _ : state) {
    Quantize(values.data(), bytes.data());
    benchmark::DoNotOptimize(bytes.data());
  }
  // Items are pairs, not bytes or floats, in the host and guest benchmarks alike, which makes
  // their items-per-second figures directly comparable.
  state.SetItemsProcessed(state.iterations() * kPairCount);
}
BENCHMARK(BM_HostQuantizeStoreU8<QuantizeU8Loop>)->Name("BM_HostQuantizeStoreU8");
BENCHMARK(BM_HostQuantizeStoreU8<QuantizeU8ScalarLoop>)->Name("BM_HostQuantizeStoreU8Scalar");

// Gqr is a compile-time constant here, so it has to pass through AtRunTime before the loop;
// otherwise the compiler could specialise the store for that one format. Stack picks the store
// function through if constexpr, which adds no branch to the timed loop.
template <uint32_t Gqr, bool Stack>
void BM_PsqStore(benchmark::State& state) {
  EnsureGuestMemory();
  const std::vector<double> pairs = Pairs();
  const uint32_t gqr = AtRunTime(Gqr);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kPairCount; ++i) {
      if constexpr (Stack) {
        // A u8 pair fills two bytes, hence the stride of 2: the last pair, 4095, lands at offset
        // 8190.
        PPC_PsqStStackGeneric<0, 2>(gqr, kGuestBase + 2 * i, pairs[i]);
      } else {
        PPC_PsqStGeneric<0, 2>(gqr, kGuestBase + 2 * i, pairs[i]);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kPairCount);
}
// A store takes its format from the low half of the GQR: type in the lowest bits, scale from bit 8
// up. 0x0004 is therefore u8 with scale 0, and 0x3D04 is u8 with scale 0x3D = 61, which as a
// signed six-bit number is -3, a factor of 1/8.
BENCHMARK(BM_PsqStore<0x0004, false>)->Name("BM_PsqStoreU8Scale0General");
BENCHMARK(BM_PsqStore<0x0004, true>)->Name("BM_PsqStoreU8Scale0Stack");
BENCHMARK(BM_PsqStore<0x3D04, false>)->Name("BM_PsqStoreU8Scale61General");

template <void (*Dequantize)(const uint8_t*, float*)>
void BM_HostDequantizeLoadU8(benchmark::State& state) {
  std::vector<uint8_t> bytes(2 * kPairCount);
  // The cast wraps at 256, so the 8,192 inputs run through each u8 value 32 times.
  for (uint32_t i = 0; i < 2 * kPairCount; ++i) bytes[i] = static_cast<uint8_t>(i);
  std::vector<float> values(2 * kPairCount);
  for (auto _ : state) {
    Dequantize(bytes.data(), values.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * kPairCount);
}
BENCHMARK(BM_HostDequantizeLoadU8<DequantizeU8Loop>)->Name("BM_HostDequantizeLoadU8");
BENCHMARK(BM_HostDequantizeLoadU8<DequantizeU8ScalarLoop>)->Name("BM_HostDequantizeLoadU8Scalar");

template <uint32_t Gqr, bool Stack>
void BM_PsqLoad(benchmark::State& state) {
  EnsureGuestMemory();
  std::vector<double> pairs(kPairCount);
  const uint32_t gqr = AtRunTime(Gqr);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kPairCount; ++i) {
      if constexpr (Stack) {
        pairs[i] = PPC_PsqLStackGeneric<0, 2>(gqr, kGuestBase + 2 * i);
      } else {
        pairs[i] = PPC_PsqLGeneric<0, 2>(gqr, kGuestBase + 2 * i);
      }
    }
    benchmark::DoNotOptimize(pairs.data());
  }
  state.SetItemsProcessed(state.iterations() * kPairCount);
}
// Loads take their format from the high half of the GQR, so the u8 type sits 16 bits higher than
// in the store benchmarks.
BENCHMARK(BM_PsqLoad<0x00040000, false>)->Name("BM_PsqLoadU8Scale0General");
BENCHMARK(BM_PsqLoad<0x00040000, true>)->Name("BM_PsqLoadU8Scale0Stack");
BENCHMARK(BM_PsqLoad<0, false>)->Name("BM_PsqLoadFloatGeneral");

// acc = acc * x + y over pairs: the host form on two floats, the guest form through PPC_PsMadd.
void BM_HostPairMultiplyAdd(benchmark::State& state) {
  std::vector<float> x(2 * kPairCount, 0.999f), y(2 * kPairCount, 0.5f);
  for (auto _ : state) {
    // Restarting the accumulators on each pass makes every pass compute the same values. Each step
    // needs the previous result, so the loop times a dependent chain. With these factors it climbs
    // towards 0.5 / (1 - 0.999) = 500 and stays finite: 1.0 goes to 1.499, then to about 1.9975.
    float acc0 = 1.0f, acc1 = 2.0f;
    for (uint32_t i = 0; i < kPairCount; ++i) {
      acc0 = std::fma(acc0, x[2 * i], y[2 * i]);
      acc1 = std::fma(acc1, x[2 * i + 1], y[2 * i + 1]);
    }
    benchmark::DoNotOptimize(acc0);
    benchmark::DoNotOptimize(acc1);
  }
  state.SetItemsProcessed(state.iterations() * kPairCount);
}
BENCHMARK(BM_HostPairMultiplyAdd);

void BM_PsMaddLoop(benchmark::State& state) {
  const std::vector<double> x(kPairCount, PsPack(0.999f, 0.999f)), y(kPairCount, PsPack(0.5f, 0.5f));
  for (auto _ : state) {
    // Start values and factors match BM_HostPairMultiplyAdd; change them in both places or the two
    // loops no longer do the same arithmetic.
    double acc = PsPack(1.0f, 2.0f);
    for (uint32_t i = 0; i < kPairCount; ++i) acc = PPC_PsMadd(acc, x[i], y[i]);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kPairCount);
}
BENCHMARK(BM_PsMaddLoop);
}  // namespace
