// Native replacements of the runtime's group 0: the GX breakpoints. Rows of subsystems still to come (audio,
// Wii Remote) join this table when they land; the disc replacements register with the disc subsystem.
#include "cpu/native_registration.h"
#include "cpu/static_init_order.h"
#include "hle/gx/gx_breakpoints.h"
#include "hle/gx/gx_copy_disp.h"

namespace {
struct Registration {
  Registration() {
    for (const TranslatedFunctionInfo& info : {
             NativeRegistration<&GXEnableBreakPt_HLE>(0x80033620, "GXEnableBreakPt_HLE"),
             NativeRegistration<&GXDisableBreakPt_HLE>(0x800336C0, "GXDisableBreakPt_HLE"),
             NativeRegistration<&GX__CopyDisp_800363b0>(0x800363B0, "GX__CopyDisp_800363b0", kNonvolatileFprMaskBits),
         }) {
      TranslatedFunctionRegistry::Register(info);
    }
  }
};
__attribute__((init_priority(BRACKENHOLD_INIT_RUNTIME_GROUP_0))) Registration g_registration;
}  // namespace
