// Host stack traces written into runtime reports.
#pragma once

// Writes the host stack of the calling thread to standard error.
extern "C" void DumpHostStackTraceForRuntimeHelper();
