// Indirect calls with a warm memo against a plain function-pointer call, and a published registry lookup.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "cpu/native_registration.h"
#include "cpu/translated_function_registry.h"

namespace {
constexpr uint32_t kTarget = 0x80100000;
constexpr uint32_t kNativeTarget = 0x80100040;
// Translated with a raw record, as the profile gives every translated target: the production case.
constexpr uint32_t kRawTarget = 0x80100080;

// The three targets have the same one-line body, so differences between their timings come from
// the way they are reached.
void func_80100000(CpuContext* ctx) { ctx->r[3] += 1; }
void func_80100080(CpuContext* ctx) { ctx->r[3] += 1; }
void BenchNative(CpuContext* ctx) { ctx->r[3] += 1; }

// The constructor of the global object runs before main, so the targets are registered before a
// benchmark can call them. Finalize comes after the last Register, and the lookup benchmark
// measures the registry in that state.
struct Registration {
  Registration() {
    // Apart from address, name and function, this entry differs from the next in the eighth field:
    // 0 here, 1 for the target with a raw record.
    TranslatedFunctionRegistry::Register({kTarget, "func_80100000", 0, 0, 0, reinterpret_cast<const void*>(&func_80100000),
                                          &func_80100000, 0, 0});
    TranslatedFunctionRegistry::Register({kRawTarget, "func_80100080", 0, 0, 0,
                                          reinterpret_cast<const void*>(&func_80100080), &func_80100080, 1, 0});
    // As the registration tables register natives.
    TranslatedFunctionRegistry::Register(NativeRegistration<&BenchNative>(kNativeTarget, "BenchNative"));
    TranslatedFunctionRegistry::Finalize();
  }
} g_registration;

CpuContext MakeContext() {
  CpuContext ctx;
  std::memset(&ctx, 0, sizeof(ctx));
  // r1 is the stack pointer in the PowerPC calling convention; this value lies near the top of the
  // console's main memory.
  ctx.r[1] = 0x81700000;
  return ctx;
}

void BM_PlainFunctionPointerCall(benchmark::State& state) {
  CpuContext ctx = MakeContext();
  // The volatile pointer is read again for each call, which keeps the compiler from inlining the
  // known function and removing the call being measured.
  GuestEntry volatile entry = &func_80100000;
  for (auto _ : state) {
    entry(&ctx);
    benchmark::DoNotOptimize(ctx.r[3]);
  }
}
BENCHMARK(BM_PlainFunctionPointerCall);

void BM_InvokeIndirectCpuWarmMemo(benchmark::State& state) {
  CpuContext ctx = MakeContext();
  CpuContextScope scope(&ctx);
  const uint32_t target = static_cast<uint32_t>(state.range(0));
  // One call before the loop fills the memo, so the slower first resolution is not timed.
  InvokeIndirectCpu(target, &ctx);
  for (auto _ : state) {
    InvokeIndirectCpu(target, &ctx);
    benchmark::DoNotOptimize(ctx.r[3]);
  }
}
BENCHMARK(BM_InvokeIndirectCpuWarmMemo)->Arg(kRawTarget)->Arg(kTarget)->Arg(kNativeTarget);

void BM_RegistryLookupAfterFinalize(benchmark::State& state) {
  // The same registered address is looked up each time, so this is the cost of a hit, not of a
  // miss.
  for (auto _ : state) benchmark::DoNotOptimize(TranslatedFunctionRegistry::FindByAddressPtrSlow(kTarget));
}
BENCHMARK(BM_RegistryLookupAfterFinalize);
}  // namespace
