// One native replacement registration: kind "native", tie key 0, default priority, the guest-ABI adaptor.
#pragma once

#include <cstdint>

#include "cpu/abi_adaptors.h"
#include "cpu/translated_function_registry.h"

template <auto fn>
TranslatedFunctionInfo NativeRegistration(uint32_t guestAddr, const char* name, uint32_t fprMask = 0) {
  return {guestAddr, name, 0, 0, fprMask, reinterpret_cast<const void*>(fn), &AbiRawCpuThunk<fn>::Invoke, 1,
          TranslatedFunctionKind::kNative, &AbiRawCpuThunk<fn>::InvokeRestoringGprs};
}
