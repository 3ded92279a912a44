// The guest's exit call, registered at its guest address.
#include "hle/os/os_exit.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "cpu/abi_adaptors.h"
#include "cpu/static_init_order.h"
#include "cpu/translated_function_registry.h"
#include "diagnostics/runtime_crash.h"

void Exit_80052460(int32_t status) {
  fmt::print(stderr, "[os] exit({}) called by the game\n", status);
  std::fflush(stderr);
  if (status != 0) {
    const std::string details = fmt::format("The game called exit with status {}.", status);
    RuntimeCrash::WriteCrashArtifacts("exit", details, nullptr);
    RuntimeCrash::SetRuntimeExitCode(status);
    RuntimeCrash::ShowRuntimeFatalPopup("the game exited with an error status", details);
    RuntimeCrash::MarkFatalErrorReported();
  } else {
    RuntimeCrash::SetRuntimeExitCode(0);
  }
  std::exit(status);
}

namespace {
struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({0x80052460, "Exit_80052460", 0, 0, 0,
                                          reinterpret_cast<const void*>(&Exit_80052460),
                                          &AbiRawCpuThunk<&Exit_80052460>::Invoke, 1, TranslatedFunctionKind::kNative});
  }
};
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_REGISTRATION))) Registration g_registration;
}  // namespace
