// The halting stubs, one per listed GX entry: each calls HaltGX with its guest address and reported name.
#include "hle/gx/gx_fatal_stubs.h"

#include "cpu/native_registration.h"
#include "hle/gx/gx_halt.h"

#define GX_FATAL_STUB(digits, name) \
  extern "C" void gx_stub_##digits() { HaltGX(0x##digits, name); }
#include "hle/gx/gx_fatal_stub_list.inc"
#undef GX_FATAL_STUB

namespace {
constexpr uint32_t kSavedFprMask = kNonvolatileFprMaskBits;  // FPR14-FPR31
}

std::span<const TranslatedFunctionInfo> GxFatalStubRegistrations() {
#define GX_FATAL_STUB(digits, name) NativeRegistration<&gx_stub_##digits>(0x##digits, "gx_stub_" #digits, kSavedFprMask),
  static const TranslatedFunctionInfo registrations[] = {
#include "hle/gx/gx_fatal_stub_list.inc"
  };
#undef GX_FATAL_STUB
  return registrations;
}
