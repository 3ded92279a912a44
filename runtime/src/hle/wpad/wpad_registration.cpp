// The WPAD and WUD replacements' registrations at their guest addresses (the input unit registers the KPAD
// read and the MotionPlus and pointer queries itself).
#include "hle/wpad/wpad_registration.h"

#include "cpu/native_registration.h"
#include "hle/wpad/sensor_bar.h"
#include "hle/wpad/wpad_replacements.h"

// Builds one constant table that ties guest addresses to native functions and hands it out as a
// span. A row gives the function as a template argument but its address and name as plain
// arguments, so a renamed function needs its name string changed by hand. WPADStartSimpleSync_HLE
// fills two rows, so 0x8001F2F0 and 0x8001F300 reach the same code and share one syncing flag.
std::span<const TranslatedFunctionInfo> WpadRegistrations() {
  // Static because the returned span only points into this array; an ordinary local would be gone
  // once the function returns.
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&WPADSetSensorBarPower_HLE>(0x80022F30, "WPADSetSensorBarPower_HLE"),
      NativeRegistration<&WPADGetStatus_HLE>(0x8001F350, "WPADGetStatus_HLE"),
      NativeRegistration<&WPADInitSub_HLE>(0x8001F020, "WPADInitSub_HLE"),
      NativeRegistration<&WPADInit_HLE>(0x8001F280, "WPADInit_HLE"),
      NativeRegistration<&WUDGetStatus_HLE>(0x8005DF30, "WUDGetStatus_HLE"),
      NativeRegistration<&WPADGetDataFormat_HLE>(0x80020880, "WPADGetDataFormat_HLE"),
      NativeRegistration<&WPADSetDataFormat_HLE>(0x800208D0, "WPADSetDataFormat_HLE"),
      NativeRegistration<&WPADProbe_HLE>(0x80020670, "WPADProbe_HLE"),
      NativeRegistration<&WPADControlMotor_HLE>(0x80020C20, "WPADControlMotor_HLE"),
      NativeRegistration<&WPADGetInfoAsync_HLE>(0x80020A00, "WPADGetInfoAsync_HLE"),
      NativeRegistration<&WPADControlLed_HLE>(0x80020D70, "WPADControlLed_HLE"),
      NativeRegistration<&WPADStartSimpleSync_HLE>(0x8001F2F0, "WPADStartSimpleSync_HLE"),
      NativeRegistration<&WPADStartSimpleSync_HLE>(0x8001F300, "WPADStartSimpleSync_HLE"),
      NativeRegistration<&WPADStopSimpleSync_HLE>(0x8001F310, "WPADStopSimpleSync_HLE"),
      NativeRegistration<&WPADSetSyncDeviceCallback_HLE>(0x8001F320, "WPADSetSyncDeviceCallback_HLE"),
  };
  return registrations;
}
