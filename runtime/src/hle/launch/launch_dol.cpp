// Refusal of a launch of another executable.
#include "hle/launch/launch_dol.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu/cpu_context.h"
#include "hle/ios/ios_guest_io.h"

// Falls back to the persistent context when given none, takes the path from the text r3 points to,
// and flushes the message first because abort need not flush stdio.
extern "C" void OSLaunchDol_HLE(CpuContext* ctx) {
  if (ctx == nullptr) ctx = GetPersistentCpuContext();
  const std::string path = ReadGuestCString(ctx->r[3], 1024);
  std::fprintf(stderr, "[brackenhold] game asked to launch another executable from disc: '%s' - not supported\n",
               path.empty() ? "?" : path.c_str());
  std::fflush(stderr);
  std::abort();
}
