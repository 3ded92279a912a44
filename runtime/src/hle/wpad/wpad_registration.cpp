// The WPAD replacements' registrations at their guest addresses.
#include "hle/wpad/wpad_registration.h"

#include "cpu/native_registration.h"
#include "hle/wpad/sensor_bar.h"

std::span<const TranslatedFunctionInfo> WpadRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&WPADSetSensorBarPower_HLE>(0x80022F30, "WPADSetSensorBarPower_HLE"),
  };
  return registrations;
}
