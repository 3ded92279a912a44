// The VI library replacements' registrations at their guest addresses, FPR14..31 guarded around each.
#include "hle/vi/vi_registration.h"

#include "cpu/native_registration.h"
#include "hle/vi/vi_api.h"

namespace {
// Builds a fixed table that pairs guest code addresses with the host functions that replace them
// and hands it out as a read-only span; one mask gives the entries the same register guard.
constexpr uint32_t kGuardFprs = kNonvolatileFprMaskBits;
}  // namespace

// The function is a template argument, so each entry has its own NativeRegistration instantiation,
// and #function makes the entry's name from the same token, so name and target cannot drift apart.
#define VI_REPLACEMENT(address, function) NativeRegistration<&function>(address, #function, kGuardFprs)

std::span<const TranslatedFunctionInfo> ViRegistrations() {
  // Static storage keeps the returned span valid; an ordinary local array would be gone after the
  // return.
  static const TranslatedFunctionInfo registrations[] = {
  VI_REPLACEMENT(0x80056BA0, VIInit_HLE_80056ba0),
  VI_REPLACEMENT(0x800569A0, __VIInit_HLE_800569a0),
  VI_REPLACEMENT(0x80057034, VIInit_caseD_0_HLE_80057034),
  VI_REPLACEMENT(0x8005703C, VIInit_caseD_1_HLE_8005703c),
  VI_REPLACEMENT(0x80057044, VIInit_caseD_2_HLE_80057044),
  VI_REPLACEMENT(0x800567E0, VISetPreRetraceCallback_HLE_800567e0),
  VI_REPLACEMENT(0x80056830, VISetPostRetraceCallback_HLE_80056830),
  VI_REPLACEMENT(0x80058430, VIGetDTVStatus_HLE_80058430),
  VI_REPLACEMENT(0x80057680, VIConfigure_HLE_80057680),
  VI_REPLACEMENT(0x800580B0, VIFlush_HLE_800580b0),
  VI_REPLACEMENT(0x800581D0, VISetNextFrameBuffer_HLE_800581d0),
  VI_REPLACEMENT(0x80058240, VIGetNextFrameBuffer_HLE_80058240),
  VI_REPLACEMENT(0x80058250, VISetBlack_HLE_80058250),
  VI_REPLACEMENT(0x800582D0, VIGetRetraceCount_HLE_800582d0),
  VI_REPLACEMENT(0x800582E0, VIGetCurrentLine_HLE_800582e0),
  VI_REPLACEMENT(0x800570F0, VIWaitForRetrace_HLE_800570f0),
  };
  return registrations;
}
#undef VI_REPLACEMENT
