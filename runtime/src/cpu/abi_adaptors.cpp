// Out-of-line part of the guest-ABI adaptors.
#include "cpu/abi_adaptors.h"

#include <fmt/format.h>

#include <cstdio>

namespace AbiDetail {
void LogStackParameterFailure(uint32_t guestAddr, uint32_t stackPointer, uint64_t argIndex) {
  fmt::print(stderr, "[runtime] Stack parameter read failed at 0x{:x} (SP=0x{:x}, argIndex={})\n", guestAddr,
             stackPointer, argIndex);
  std::fflush(stderr);
}
}  // namespace AbiDetail
