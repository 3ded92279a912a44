// The host exception logger and the fatal report of a host fault.
#include "diagnostics/host_fault_logger.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cpu/cpu_context.h"
#include "diagnostics/cpu_state_dump.h"
#include "diagnostics/process_transcript.h"
#include "fatal/fatal_path_hooks.h"
#include "fatal/runtime_crash.h"

// Decides what a host fault leads to and, when it is fatal, reports it and ends the process.
// InstallHostExceptionHandlers registers SehLogger to make the decision and ReportFault to carry
// out a report. With this flag off the decision is to report; with it on, the fault resumes at the
// thread's jump target, or passes on when there is none. ReportFatalSehAndExit prints the
// diagnostics first, then writes the artifacts, shows the popup and exits.
std::atomic<bool> g_suppressSehReporting{false};

namespace {
std::atomic<bool> s_inCrashHandler{false};
constexpr uint64_t kGatherPipePage = 0xCC008;

void Line(const std::string& text) {
  std::fputs(("[runtime] " + text + "\n").c_str(), stderr);
  // Flushed after each line, so what is already printed survives if a later step of the report
  // faults.
  std::fflush(stderr);
}

const char* AccessName(uint32_t accessType) { return accessType == 0 ? "read" : "write"; }

[[noreturn]] void ReportFault(const platform::HostFault& fault) { ReportFatalSehAndExit(fault); }
}  // namespace

void InstallHostExceptionHandlers() {
  // The static initialiser runs once even when several threads call; a failed installation is
  // remembered as well and not tried again.
  static const bool installed = [] {
    int error = 0;
    if (!platform::InstallHostExceptionHandlers(&SehLogger, &ReportFault, &error)) {
      Line(fmt::format("host exception handler not installed (error {})", error));
      return false;
    }
    return true;
  }();
  (void)installed;
}

platform::FaultDecision SehLogger(const platform::HostFault& fault) {
  if (!g_suppressSehReporting.load(std::memory_order_relaxed)) return {platform::FaultAction::Report, nullptr};
  SehRecoverySlots& slots = CurrentSehRecoverySlots();
  if (slots.jumpTarget == nullptr) return {platform::FaultAction::PassOn, nullptr};
  slots.lastExceptionCode = fault.code;
  slots.lastExceptionAddress = fault.instructionAddress;
  // Without a memory access both fields become 0, so the guard does not see values left by an
  // earlier fault.
  slots.lastAccessType = fault.hasAccess ? fault.accessType : 0;
  slots.lastAccessedAddress = fault.hasAccess ? fault.accessedAddress : 0;
  return {platform::FaultAction::Resume, slots.jumpTarget};
}

void ReportFatalSehAndExit(const platform::HostFault& fault) {
  // The first caller gets false and goes on. A second fault, whether raised by the report itself
  // or by another thread, gets true and ends the process at once, which prevents endless recursion
  // but cuts short a report still in progress.
  if (s_inCrashHandler.exchange(true)) std::_Exit(1);
  const std::string& label = RuntimeCrash::EntryLabel();
  const std::string whileExecuting = label.empty() ? "" : " while executing " + label;
  Line(fmt::format("Structured exception 0x{:X}{}", fault.code, whileExecuting));
  Line(fmt::format("Fault address: 0x{:X}", fault.instructionAddress));
  if (fault.hasAccess) {
    Line(fmt::format("Access type: {} at 0x{:X}", AccessName(fault.accessType), fault.accessedAddress));
    // Compares page numbers: 0xCC008123 / 4096 is 0xCC008, so the hint covers 0xCC008000 to
    // 0xCC008FFF.
    if (fault.accessedAddress / 4096 == kGatherPipePage) {
      Line("HINT: guest attempted a direct GX gather pipe write (0xCC00_8xxx).");
      Line("      These must go through GX_HLE_FIFO_Write*; check the translated function for");
      Line("      literal stores to -0x8000(r4) after lis r4,0xCC01 and route them via HLE.");
    }
  }
  Line(fmt::format("RIP=0x{:X} RSP=0x{:X}", fault.instructionAddress, fault.stackPointer));
  Line("===== DUMPING CPU STATE =====");
  SystemBridge::DumpCpuState(CurrentCpuContextOrNull());
  Line("Enable /DEBUG builds or capture a dump for full stack details.");

  std::string details = fmt::format("A native Windows exception (0x{:X}) occurred{}", fault.code, whileExecuting);
  if (fault.hasAccess) {
    details += fmt::format(".\n\nThe game attempted a {} at host address 0x{:X}", AccessName(fault.accessType),
                           fault.accessedAddress);
  }
  details += ".\n\nThe process transcript and crash log contain the full CPU and stack diagnostics.";
  // Artifacts first: a popup that is never answered loses nothing.
  RuntimeCrash::DumpHostStackTrace();
  RuntimeCrash::WriteCrashArtifacts("seh", "", nullptr);
  RuntimeCrash::ShowRuntimeFatalPopup("a native crash occurred", details);

  std::fputs("\n[runtime] ===== FLUSHING OUTPUT BEFORE EXIT =====\n", stderr);
  // _Exit flushes no stdio or iostream buffers and runs no destructors, so the streams are flushed
  // and the transcript shut down by hand before it.
  std::cerr.flush();
  std::cout.flush();
  std::fflush(stderr);
  std::fflush(stdout);
  ShutdownProcessTranscript();
  std::_Exit(1);
}
