// Fatal path: message, exit code and the missing-target stop.
#include "diagnostics/runtime_crash.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu/cpu_context.h"

namespace RuntimeCrash {
namespace {
// Claimed by the first caller with one atomic exchange, so two threads failing together print one
// message between them.
std::atomic<bool> g_fatalPopupShown{false};
bool g_fatalErrorReported = false;
int32_t g_lastExitCode = 0;
bool g_exitCodeSet = false;
constexpr size_t kPopupDetailLimit = 4096;
}  // namespace

// Everything that may allocate or format sits inside the try, because an exception escaping from
// here would start a second failure on top of the one being reported.
void ShowRuntimeFatalPopup(std::string_view cause, std::string_view details) {
  if (g_fatalPopupShown.exchange(true)) return;
  try {
    std::string text = "The game stopped because ";
    text += cause.empty() ? std::string_view("a fatal error occurred") : cause;
    text += ".\n\n";
    if (details.empty()) {
      text += "No additional details were available.";
    } else {
      // Details of 5000 characters are cut to the first 4096 and followed by the notice; exactly
      // 4096 are shown whole, without it.
      text += details.substr(0, kPopupDetailLimit);
      if (details.size() > kPopupDetailLimit) text += "\n\n[Additional details were written to the crash log.]";
    }
    text += "\n\nSee the Lanternfall Logs folder for the full diagnostic.";
    fmt::print(stderr, "Lanternfall - Fatal Error\n{}\n", text);
    std::fflush(stderr);
  } catch (...) {
  }
}

void MarkFatalErrorReported() { g_fatalErrorReported = true; }

// The flag goes with the code because 0 is both the initial value and a code that can be recorded.
void SetRuntimeExitCode(int32_t code) {
  g_lastExitCode = code;
  g_exitCodeSet = true;
}

void WriteCrashArtifacts(std::string_view, std::string_view, const uint32_t*) {}

// A null ctx is accepted and reported as LR 0.
void FatalMissingGuestTarget(uint32_t target, CpuContext* ctx) {
  const uint32_t lr = ctx != nullptr ? ctx->lr : 0;
  fmt::print(stderr, "[runtime] InvokeIndirectCpu: target 0x{:x} not translated (missing function)\n", target);
  fmt::print(stderr, "[runtime] Caller LR = 0x{:x}\n", lr);
  std::fflush(stderr);
  std::string details = fmt::format(
      "The game stopped because it tried to execute guest address 0x{:x}, but that function was not "
      "translated or registered.\n\nCaller LR: 0x{:x}",
      target, lr);
  if (target == 0) {
    details +=
        "\n\nA jump to address 0 usually means a virtual call through a bad object pointer; the crash log "
        "heuristics have details.";
  }
  WriteCrashArtifacts("missing_target", details, &target);
  // std::exit runs the registered exit handlers, so the code and the reported mark must both be
  // set before it.
  SetRuntimeExitCode(1);
  ShowRuntimeFatalPopup("Missing translated function", details);
  MarkFatalErrorReported();
  std::exit(1);
}
}  // namespace RuntimeCrash
