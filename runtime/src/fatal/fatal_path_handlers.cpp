// The process-level ends of the fatal path: the abort signal, process exit and std::terminate.
#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "fatal/fatal_path_hooks.h"
#include "fatal/run_log_directory.h"
#include "fatal/runtime_crash.h"

namespace RuntimeCrash {
namespace {
// Set by the first SIGABRT; an abort raised while that one is still being reported ends the
// process instead of entering the report again.
std::atomic<bool> g_abortSignalHandled{false};

void FlushAll() {
  std::cerr.flush();
  std::cout.flush();
  std::fflush(stderr);
  std::fflush(stdout);
}

// Ends the process at once with 1; the output written so far is not lost.
[[noreturn]] void ExitAtOnce() {
  // std::_Exit flushes no stream and runs no exit handler, so AtExitHandler does not follow. The
  // buffers are emptied before the transcript ends, while their text can still go into it.
  FlushAll();
  if (const FatalPathHooks& hooks = ActiveFatalPathHooks(); hooks.endTranscript != nullptr) hooks.endTranscript();
  std::_Exit(1);
}

void LogFaultSummary() {
  if (const FatalPathHooks& hooks = ActiveFatalPathHooks(); hooks.faultSummary != nullptr) hooks.faultSummary();
}

void AbortSignalHandler(int) {
  if (g_abortSignalHandled.exchange(true)) std::_Exit(1);
  LogFaultSummary();
  // A path that has already reported its error and then aborts gets no second log here.
  if (!FatalErrorReported()) WriteFatalLog("sigabrt");
  ShowRuntimeFatalPopup("a fatal internal error occurred",
                        "The process called abort while running the game or Tessera renderer.\n\nThis usually means "
                        "an unimplemented function, failed renderer assertion, or another unrecoverable runtime "
                        "condition was reached.");
  ExitAtOnce();
}

// Runs on a normal exit, by return from main or std::exit. A recorded 0 with nothing reported
// calls the clean-exit hook; a recorded non-zero code that nobody reported, say 3, gets a log and
// a message; with no code recorded, only the fault summary and the flush remain.
void AtExitHandler() {
  int32_t code = 0;
  const bool recorded = RecordedExitCode(&code);
  const FatalPathHooks& hooks = ActiveFatalPathHooks();
  if (recorded && code == 0 && !FatalErrorReported() && hooks.cleanExit != nullptr) hooks.cleanExit();
  LogFaultSummary();
  // Checked after the fault summary, so the summary is logged for reported errors too.
  if (FatalErrorReported()) return;
  if (recorded && code != 0) {
    WriteFatalLog("exitcode");
    ShowRuntimeFatalPopup("the runtime exited with an error",
                          "The game stopped after reporting a fatal error. Check the process transcript and crash "
                          "log for details.");
  }
  FlushAll();
}

// Rethrows the current exception just to learn its type, as an exception_ptr cannot be inspected
// directly. std::terminate also runs with no exception in flight, for example when a joinable
// std::thread is destroyed; that case returns early and prints nothing.
std::string CurrentExceptionMessage() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "std::terminate() without current exception.";
  std::string message;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    message = std::string("Unhandled C++ exception: ") + error.what();
  } catch (...) {
    message = "Unhandled non-std C++ exception.";
  }
  fmt::print(stderr, "[runtime] {}\n", message);
  return message;
}

// Writes the crash log first, then the message, then the stack and register dumps to standard
// error, so a failure in a later step still leaves the log. It must not return; leaving through
// ExitAtOnce also avoids std::abort and with it AbortSignalHandler.
void TerminateHandler() {
  if (FatalErrorReported()) ExitAtOnce();
  const std::string message = CurrentExceptionMessage();
  const FatalPathHooks& hooks = ActiveFatalPathHooks();
  const std::string trace = hooks.hostStackTrace != nullptr ? hooks.hostStackTrace() : std::string();
  // No jump target is involved here, hence the null.
  WriteCrashArtifacts("terminate", trace.empty() ? message : message + "\n" + trace, nullptr);
  ShowRuntimeFatalPopup("an unhandled C++ exception occurred", message);
  std::fputs("[runtime] std::terminate() called - program exiting\n", stderr);
  std::fflush(stderr);
  DumpHostStackTrace();
  if (const CpuContext* ctx = CurrentGuestContext(); ctx != nullptr) {
    std::fputs("[runtime] CPU state at terminate:\n", stderr);
    DumpCpuState(ctx);
  }
  ExitAtOnce();
}
}  // namespace

void InstallFatalPathHandlers() {
  // The exit handler uses these; made first, they are destroyed only after it has run.
  try {
    GetRunLogDirectory();
  } catch (const std::exception&) {
    // No run-log folder: crash logs are skipped, the rest of the fatal path still works.
  }
  EntryLabel();
  std::signal(SIGABRT, &AbortSignalHandler);
  std::atexit(&AtExitHandler);
  // Replaces the default handler, which would call std::abort and lose the exception's message.
  std::set_terminate(&TerminateHandler);
}
}  // namespace RuntimeCrash
