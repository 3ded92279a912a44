// HaltGX: an unbound GX entry stops the program instead of silently losing GPU state.
#include "hle/gx/gx_halt.h"

#include <cstdio>

#include "fatal/runtime_crash.h"

// Reports the unbound entry twice, in full on stderr and in shorter form to the fatal report,
// which ends the program. A null name is replaced first, because both texts format it with %s.
void HaltGX(uint32_t guestAddr, const char* name) {
  if (name == nullptr) name = "<unknown GX symbol>";
  std::fprintf(stderr,
               "[gx] unimplemented GX entry point: %s at guest address 0x%08X.\n"
               "[gx] This graphics call has no Tessera implementation bound to it yet, so the\n"
               "[gx] runtime cannot continue without silently dropping GPU state. Bind it in\n"
               "[gx] runtime/src/hle/gx/ and remove the stub from gx_fatal_stubs.\n",
               name, guestAddr);
  std::fflush(stderr);
  char details[512];
  // The size bound cuts a very long name short instead of overrunning the buffer.
  std::snprintf(details, sizeof details,
                "%s at guest address 0x%08X has no Tessera implementation bound to it, so the runtime stopped "
                "rather than keep rendering with missing GPU state.",
                name, guestAddr);
  RuntimeCrash::AbortAfterFatalReport("the game called an unimplemented graphics function", details);
}
