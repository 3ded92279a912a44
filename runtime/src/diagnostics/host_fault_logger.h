// Host exceptions of the process: the logger that decides each fault, the fatal report, and the guarded calls
// of guest bring-up.
#pragma once

#include <atomic>

#include "platform/host_exceptions.h"

// True while a fault is to return to an armed guard instead of being reported (around the guest's static
// constructors). While it is set, a fault on a thread without an armed guard passes on to the next handler.
extern std::atomic<bool> g_suppressSehReporting;

// Installs the process's host exception handler once; later calls do nothing.
void InstallHostExceptionHandlers();
// Signal-safe: a guarded fault resumes its guard (filling the thread's recovery slots); others are reported.
platform::FaultDecision SehLogger(const platform::HostFault& fault);
// Diagnostics, crash log "seh", popup; exits with 1 without running exit handlers.
[[noreturn]] void ReportFatalSehAndExit(const platform::HostFault& fault);
