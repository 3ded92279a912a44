// The launch replacement's registration at its guest address.
#include "hle/launch/launch_registration.h"

#include "cpu/native_registration.h"
#include "hle/launch/launch_dol.h"

std::span<const TranslatedFunctionInfo> LaunchRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&OSLaunchDol_HLE>(0x80048DF0, "OSLaunchDol_HLE", kNonvolatileFprMaskBits),
  };
  return registrations;
}
