// The ES replacements' registrations at their guest addresses.
#include "hle/es/es_registration.h"

#include "cpu/native_registration.h"
#include "hle/es/es_stubs.h"

std::span<const TranslatedFunctionInfo> EsRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&ESP_InitLib_stub>(0x800A4C90, "ESP_InitLib_stub"),
      NativeRegistration<&ESP_CloseLib_stub>(0x800A4CF0, "ESP_CloseLib_stub"),
      NativeRegistration<&ESP_GetTitleId_stub>(0x800A5250, "ESP_GetTitleId_stub"),
      NativeRegistration<&ESP_GetDataDir_stub>(0x800A51B0, "ESP_GetDataDir_stub"),
  };
  return registrations;
}
