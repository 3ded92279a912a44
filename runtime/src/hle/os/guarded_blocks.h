// The guarded blocks of the guest OS replacements: a guest memory fault ends the block and is logged under the
// replacement's name, optionally with guest interrupts disabled around it.
#pragma once

#include <string_view>
#include <utility>

#include "hle/os/interrupts.h"
#include "memory/access_violation.h"

// Runs body(); a Memory::AccessViolation from it is logged as "[os] <routine>: memory error at ..." and ends it.
// False after such a fault; any other exception passes.
template <typename Body>
bool WithGuestFaultsLogged(std::string_view routine, Body&& body) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const Memory::AccessViolation& error) {
    LogMemoryError("os", routine, error);
    return false;
  }
}

// The same with guest interrupts disabled throughout; the level found is restored after the log line, also when
// an exception passes.
template <typename Body>
bool WithInterruptsDisabled(std::string_view routine, Body&& body) {
  InterruptsDisabledScope interrupts;
  return WithGuestFaultsLogged(routine, std::forward<Body>(body));
}
