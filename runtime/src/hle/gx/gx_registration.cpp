// The GX replacements' registrations at their guest addresses.
#include "hle/gx/gx_registration.h"

#include "cpu/native_registration.h"
#include "hle/gx/gx_breakpoints.h"
#include "hle/gx/gx_copy_disp.h"

std::span<const TranslatedFunctionInfo> GxRegistrations() {
  static const TranslatedFunctionInfo registrations[] = {
      NativeRegistration<&GXEnableBreakPt_HLE>(0x80033620, "GXEnableBreakPt_HLE"),
      NativeRegistration<&GXDisableBreakPt_HLE>(0x800336C0, "GXDisableBreakPt_HLE"),
      NativeRegistration<&GX__CopyDisp_800363b0>(0x800363B0, "GX__CopyDisp_800363b0", kNonvolatileFprMaskBits),
  };
  return registrations;
}
