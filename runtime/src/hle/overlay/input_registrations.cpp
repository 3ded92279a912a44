// The KPAD and WPAD replacements of the input unit, in their registration order.
#include "hle/overlay/input_registrations.h"

#include "cpu/native_registration.h"
#include "hle/wpad/kpad_replacements.h"
#include "hle/wpad/wpad_replacements.h"

// Pairs six fixed addresses with the native functions that replace them. The table is a
// function-local static: it is built on the first call, even from another static initialiser, and
// the returned span stays valid because it views the table without copying it.
std::span<const TranslatedFunctionInfo> InputUnitRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&WPADGetMplsCalibration_HLE>(0x80025830, "WPADGetMplsCalibration_HLE"),
      NativeRegistration<&WPADControlMpls_HLE>(0x800254C0, "WPADControlMpls_HLE"),
      NativeRegistration<&KPADReadEx_HLE>(0x800CB890, "KPADReadEx_HLE"),
      NativeRegistration<&KPADGetUnifiedWpadStatus_HLE>(0x800CD620, "KPADGetUnifiedWpadStatus_HLE"),
      NativeRegistration<&WPADGetMplsStatus_HLE>(0x800242E0, "WPADGetMplsStatus_HLE"),
      NativeRegistration<&WPADIsDpdEnabled_HLE>(0x80022F90, "WPADIsDpdEnabled_HLE"),
  };
  return registrations;
}
