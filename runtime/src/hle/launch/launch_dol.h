// The launch of another disc executable, which the runtime cannot do.
#pragma once

struct CpuContext;

// r3 = the executable's path text; prints it and aborts.
extern "C" [[noreturn]] void OSLaunchDol_HLE(CpuContext* ctx);
