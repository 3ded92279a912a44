// The mods' replacements at their guest addresses.
#include "hle/mods/mods_registration.h"

#include "cpu/native_registration.h"
#include "hle/mods/static_r_prolog.h"

// Binds the StaticR prolog replacement to its guest address in a static table, so the returned
// span stays valid after the call.
std::span<const TranslatedFunctionInfo> ModsRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&StaticRProlog_RecompModInit_8055531c>(0x8055531C, "StaticRProlog_RecompModInit_8055531c",
                                                                 kNonvolatileFprMaskBits),
  };
  return registrations;
}
