// The console replacements' registrations at their guest addresses.
#include "hle/console/console_registration.h"

#include "cpu/native_registration.h"
#include "hle/console/console_write.h"

// Returns a view of a one-entry table that ties the console-write address to its replacement;
// being static, the table outlives the call.
std::span<const TranslatedFunctionInfo> ConsoleRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&ConsoleWrite_HLE_80012DB8>(RuntimeHle::kConsoleWriteAddress, "ConsoleWrite_HLE_80012DB8"),
  };
  return registrations;
}
