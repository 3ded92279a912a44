// Host stack traces through execinfo and dladdr().
#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>

#include <cstdlib>

namespace platform {
// Captures the calling thread's return addresses and looks up the module, symbol and size behind
// an address through the dynamic linker. The lookups see dynamic symbols, so an address may get a
// module but no name.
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
    // A name that does not demangle, such as a C function's, is kept as it is.
    info.name = status == 0 && demangled != nullptr ? demangled : dl.dli_sname;
    std::free(demangled);
    info.displacement = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(dl.dli_saddr);
  }
  return info;
}

std::optional<size_t> FunctionByteCount(const void* functionStart) {
  Dl_info dl{};
  void* entry = nullptr;
  if (dladdr1(functionStart, &dl, &entry, RTLD_DL_SYMENT) == 0) return std::nullopt;
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  // dladdr1 finds the symbol that covers an address, so an address inside a function is refused
  // here, as is a symbol without a size.
  if (symbol == nullptr || dl.dli_saddr != functionStart || symbol->st_size == 0) return std::nullopt;
  return static_cast<size_t>(symbol->st_size);
}
}  // namespace platform
