// The guest's exit call, registered at its guest address.
#include "hle/os/os_exit.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "cpu/native_registration.h"
#include "cpu/static_init_order.h"
#include "diagnostics/runtime_crash.h"

// Ends the host process with the status the guest passed to exit, after a flushed line on standard
// error; a non-zero status first leaves crash artifacts and shows a popup. A file-scope object
// registers the function at its guest address during static initialisation.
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
    TranslatedFunctionRegistry::Register(NativeRegistration<&Exit_80052460>(0x80052460, "Exit_80052460"));
  }
};
// The explicit priority makes this constructor run before those of static objects that have no
// init_priority of their own.
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_REGISTRATION))) Registration g_registration;
}  // namespace
