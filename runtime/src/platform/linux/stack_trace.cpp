// Host stack traces through execinfo and dladdr().
#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>

namespace platform {
int CaptureStackBacktrace(void** frames, int capacity) { return backtrace(frames, capacity); }

SymbolInfo DescribeAddress(const void* address) {
  SymbolInfo info;
  Dl_info dl{};
  if (dladdr(address, &dl) == 0) return info;
  info.imageBase = reinterpret_cast<uintptr_t>(dl.dli_fbase);
  if (dl.dli_fname != nullptr) info.modulePath = dl.dli_fname;
  if (dl.dli_sname != nullptr) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(dl.dli_sname, nullptr, nullptr, &status);
    info.name = status == 0 && demangled != nullptr ? demangled : dl.dli_sname;
    std::free(demangled);
    info.displacement = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(dl.dli_saddr);
  }
  return info;
}
}  // namespace platform
