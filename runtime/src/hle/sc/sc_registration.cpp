// The SC replacements' registrations at their guest addresses.
#include "hle/sc/sc_registration.h"

#include "cpu/native_registration.h"
#include "hle/sc/sc_replacements.h"

// Builds the table of guest addresses and native functions on the first call and returns a view of
// it; registering the entries is left to the caller.
std::span<const TranslatedFunctionInfo> ScRegistrations() {
  // Static because the span owns nothing: over an automatic array it would dangle on return.
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&SCCheckStatus_HLE>(0x80052550, "SCCheckStatus_HLE"),
      NativeRegistration<&SCGetAspectRatio_HLE>(0x80053F40, "SCGetAspectRatio_HLE"),
      NativeRegistration<&SCGetEuRgb60Mode_HLE>(0x80054020, "SCGetEuRgb60Mode_HLE"),
      NativeRegistration<&SCGetProductArea_HLE>(0x800547C0, "SCGetProductArea_HLE"),
      NativeRegistration<&SCGetProductGameRegion_HLE>(0x80054850, "SCGetProductGameRegion_HLE"),
      NativeRegistration<&SCGetMplsMovieWatched_HLE>(0x80054320, "SCGetMplsMovieWatched_HLE"),
  };
  return registrations;
}
