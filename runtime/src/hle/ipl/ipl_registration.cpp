// The IPL ROM replacements' registrations at their guest addresses.
#include "hle/ipl/ipl_registration.h"

#include "cpu/native_registration.h"
#include "hle/ipl/ipl_rom.h"

std::span<const TranslatedFunctionInfo> IplRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&OSReadROM_HLE>(0x8004D4A0, "OSReadROM_HLE"),
  };
  return registrations;
}
