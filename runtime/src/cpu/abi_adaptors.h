// Guest-ABI adaptors: a host function with ordinary parameters as a `void(CpuContext*)` entry.
// Integers come from r3..r10, then the guest stack at r1 + 8; floats from FPR1..FPR13; an integer
// result goes to r3.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "cpu/cpu_context.h"
#include "cpu/nonvolatile_guards.h"
#include "memory/memory.h"

namespace AbiDetail {
// "[runtime] Stack parameter read failed at 0x.. (SP=0x.., argIndex=N)" on stderr.
void LogStackParameterFailure(uint32_t guestAddr, uint32_t stackPointer, uint64_t argIndex);

template <typename T>
inline constexpr bool kIntegerParameter = std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>;
template <typename T>
inline constexpr bool kParameter = kIntegerParameter<T> || std::is_same_v<T, float>;
template <typename R>
inline constexpr bool kResult = std::is_void_v<R> || kIntegerParameter<R>;

inline constexpr uint64_t kRegisterIntegerArgs = 8;  // r3..r10
inline constexpr uint64_t kRegisterFloatArgs = 13;   // FPR1..FPR13
}  // namespace AbiDetail

template <typename Sig>
struct AbiTrampoline;

template <typename R, typename... Args>
struct AbiTrampoline<R(Args...)> {
  static_assert(AbiDetail::kResult<R>, "results are void, int32_t or uint32_t");
  static_assert((AbiDetail::kParameter<Args> && ...), "parameters are int32_t, uint32_t or float");

  template <typename T>
  static T LoadArgument(CpuContext* ctx, uint64_t& intIndex, uint64_t& fpIndex) {
    const uint64_t i = intIndex++;
    if (i < AbiDetail::kRegisterIntegerArgs) return static_cast<T>(ctx->r[3 + i]);
    const uint32_t guestAddr = ctx->r[1] + 8 + 4 * static_cast<uint32_t>(i - AbiDetail::kRegisterIntegerArgs);
    try {
      return static_cast<T>(Memory::Read32(guestAddr));
    } catch (const Memory::AccessViolation&) {
      AbiDetail::LogStackParameterFailure(guestAddr, ctx->r[1], i);
      throw;
    }
  }

  static float LoadFloat(CpuContext* ctx, uint64_t& fpIndex) {
    const uint64_t j = fpIndex++;
    if (j >= AbiDetail::kRegisterFloatArgs) throw std::out_of_range("FPR argument overflow");
    return static_cast<float>(ctx->f[1 + j].f64);  // host conversion: follows MXCSR
  }

  template <typename T>
  static T LoadNext(CpuContext* ctx, uint64_t& intIndex, uint64_t& fpIndex) {
    if constexpr (std::is_same_v<T, float>) {
      return LoadFloat(ctx, fpIndex);
    } else {
      return LoadArgument<T>(ctx, intIndex, fpIndex);
    }
  }

  static std::tuple<Args...> BuildArgs([[maybe_unused]] CpuContext* ctx) {
    [[maybe_unused]] uint64_t intIndex = 0;
    [[maybe_unused]] uint64_t fpIndex = 0;
    // Braced initialisation evaluates left to right: declaration order.
    return std::tuple<Args...>{LoadNext<Args>(ctx, intIndex, fpIndex)...};
  }

  static R InvokeCpu(R (*fn)(Args...), CpuContext* ctx) { return std::apply(fn, BuildArgs(ctx)); }
};

template <auto fn>
struct AbiRawCpuThunk;

template <typename R, typename... Args, R (*fn)(Args...)>
struct AbiRawCpuThunk<fn> {
  static void Invoke(CpuContext* ctx) {
    if constexpr (sizeof...(Args) == 1 && (std::is_same_v<Args, CpuContext*> && ...)) {
      fn(ctx);
    } else if constexpr (std::is_void_v<R>) {
      AbiTrampoline<R(Args...)>::InvokeCpu(fn, ctx);
    } else {
      ctx->r[3] = static_cast<uint32_t>(AbiTrampoline<R(Args...)>::InvokeCpu(fn, ctx));
    }
  }
  // As Invoke, with r14..r31 put back afterwards (also when the native throws).
  static void InvokeRestoringGprs(CpuContext* ctx) {
    PpcNonvolatileGprGuard gprs(ctx);
    Invoke(ctx);
  }
};
